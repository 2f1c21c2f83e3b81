// End-to-end runs of the Windows build with a console window, as a double-click starts it: the text goes through
// the console's own writes rather than into a file or pipe, and must show the same.
#include "end_to_end.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

using e2e::banner;
using e2e::EndToEnd;
using e2e::FolderState;

#ifdef _WIN32
// The names are all of the Basic Multilingual Plane: Wine's terminal console shows each half of a surrogate pair as
// a replacement character, whatever a program writes.
TEST_F(EndToEnd, ConsoleWindowShowsWhatAFileWouldHold)
{
    if (!underForeignHost())
        GTEST_SKIP() << "only a host beside Windows gives a console to drive from a test";
    std::string longName;
    for (int i = 0; i < 110; ++i)
        longName += "\xD0\xB6";  // ж
    longName += ".CAP";
    struct Case {
        const char* what;
        FolderState before;
        std::string said;
        FolderState after;
    };
    const std::string image = fixture::namedImage("ABCDEFGH.CAP");
    const std::string letter = fixture::namedImage("A");
    const std::string cyrillic = fixture::namedImage("NEW.CAP");
    // The empty file in the way of this stored name makes the longest line the tool has for the long name.
    const std::string blocked = fixture::namedImage("ABCDEFGH");
    const Case cases[] = {
        {"renamed", {{"X.CAP", image}}, fixture::renamedText("X.CAP", "ABCDEFGH.CAP"), {{"ABCDEFGH.CAP", image}}},
        {"a stored name of one letter, written alone", {{"X.CAP", letter}}, fixture::renamedText("X.CAP", "A"),
         {{"A", letter}}},
        {"a Cyrillic name",
         {{"\xD0\x9E\xD0\xB1\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5.CAP", cyrillic}},
         fixture::renamedText("\xD0\x9E\xD0\xB1\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5.CAP",
                              "NEW.CAP"),
         {{"NEW.CAP", cyrillic}}},
        {"a CJK name", {{"\xE6\x9B\xB4\xE6\x96\xB0.CAP", cyrillic}},
         fixture::renamedText("\xE6\x9B\xB4\xE6\x96\xB0.CAP", "NEW.CAP"), {{"NEW.CAP", cyrillic}}},
        {"the reader's messages", {{"X.CAP", ""}},
         "Not found guidTag !!!\nNot found biosTag !!!\nX.CAP is empty: it holds 0 bytes, as a download that did not "
         "finish leaves it. Download it again.\n",
         {{"X.CAP", ""}}},
        {"a line longer than one piece of console text", {{longName, blocked}, {"ABCDEFGH", ""}},
         fixture::emptyBlockerText(longName, "ABCDEFGH"), {{longName, blocked}, {"ABCDEFGH", ""}}},
        {"no capsule", {}, e2e::noCapsule, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        putAll(c.before);
        ASSERT_EQ(e2e::namesIn(toolFolder).size(), c.before.size() + 1) << "a file could not be made";
        EXPECT_EQ(runInConsole(), banner + c.said);
        const FolderState after = folderAfter();
        EXPECT_EQ(after, c.after);
        for (const auto& [name, bytes] : after)
            fs::remove(toolFolder / fs::u8path(name));
    }
}
#endif
