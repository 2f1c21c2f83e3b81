// Tests of which zip entries the page takes up and what it says of those it cannot read, on entries made here.
#include "zip_entry_use.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

ZipEntry entryNamed(const char* name, ZipNameStatus status = ZipNameStatus::usable, const char* shownName = nullptr)
{
    ZipEntry entry{};
    if (status == ZipNameStatus::usable)
        std::strcpy(entry.name, name);
    std::strcpy(entry.shownName, shownName == nullptr ? name : shownName);
    entry.nameStatus = status;
    return entry;
}

TEST(ZipEntryUse, CapsuleEntriesAreFilesNamedOrShownLikeACapsule)
{
    struct Case {
        ZipEntry entry;
        bool taken;
    };
    ZipEntry folder = entryNamed("X.CAP");
    folder.isFolder = true;
    const Case cases[] = {
        {entryNamed("X.CAP"), true},
        {entryNamed("x.cap"), true},
        {entryNamed("notes.txt"), false},
        {entryNamed("X.CAP.zip"), false},
        {folder, false},
        // A name that cannot be given to a file is taken up by how it shows, so that the card says it is damaged.
        {entryNamed("", ZipNameStatus::holdsNul, "A\\x00B.CAP"), true},
        {entryNamed("", ZipNameStatus::dots, ".."), false},
        {entryNamed("", ZipNameStatus::tooLong, ""), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isCapsuleEntry(c.entry), c.taken) << c.entry.shownName;
}

TEST(ZipEntryUse, AnUnreadableEntrySaysWhyEncryptionFirst)
{
    struct Case {
        const char* what;
        bool encrypted;
        bool damaged;
        ZipNameStatus nameStatus;
        ZipMethod method;
        bool unreadable;
        ZipEntryProblem problem;
    };
    const Case cases[] = {
        {"stored", false, false, ZipNameStatus::usable, ZipMethod::stored, false, ZipEntryProblem::encrypted},
        {"deflated", false, false, ZipNameStatus::usable, ZipMethod::deflated, false, ZipEntryProblem::encrypted},
        {"other method", false, false, ZipNameStatus::usable, ZipMethod::other, true, ZipEntryProblem::method},
        {"damaged", false, true, ZipNameStatus::usable, ZipMethod::other, true, ZipEntryProblem::damaged},
        {"unusable name", false, false, ZipNameStatus::notUtf8, ZipMethod::stored, true, ZipEntryProblem::damaged},
        {"encrypted", true, true, ZipNameStatus::notUtf8, ZipMethod::other, true, ZipEntryProblem::encrypted},
    };
    for (const Case& c : cases) {
        ZipEntry entry = entryNamed("X.CAP", c.nameStatus, "X.CAP");
        entry.encrypted = c.encrypted;
        entry.damaged = c.damaged;
        entry.method = c.method;
        ZipEntryProblem problem = ZipEntryProblem::encrypted;
        EXPECT_EQ(isUnreadableEntry(entry, &problem), c.unreadable) << c.what;
        if (c.unreadable) {
            EXPECT_EQ(problem, c.problem) << c.what;
        }
    }
}

TEST(ZipEntryUse, LinesNameAnEntryByItsShownNameWhereItsNameIsUnusable)
{
    EXPECT_STREQ(entryLineName(entryNamed("X.CAP")), "X.CAP");
    EXPECT_STREQ(entryLineName(entryNamed("", ZipNameStatus::holdsNul, "A\\x00B.CAP")), "A\\x00B.CAP");
}

TEST(ZipEntryUse, AZipWithoutEntriesIsUnreadableOnlyWhereItsDirectoryIsDamaged)
{
    EXPECT_EQ(zipProblemWithoutEntries(ZipEntryStatus::damaged), ZipProblem::notReadable);
    EXPECT_EQ(zipProblemWithoutEntries(ZipEntryStatus::done), ZipProblem::noCapsule);
}

}  // namespace
