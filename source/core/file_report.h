// The words the tool says about one capsule file, as text: every front end shows what these functions write and
// repeats none of their rules.
#pragma once

#include "capsule_scan.h"
#include "loaded_file.h"
#include "rename_fault.h"
#include "stored_name.h"

#include <cstddef>
#include <cstdint>

// Room for all that is said of one file: its shown name a few times over, the stored name and the fixed words.
constexpr std::size_t reportCapacity = 3 * consoleNameCapacity + 1024;

// Every line the tool says about a file, each a kind of its own: its name, as doc/what-it-says.txt and the page's
// table of explanations spell it, and its words whole, where each %s stands for a name or a number in the order the
// report function gives them. The words are written here alone; a test renders each kind and compares it with the
// line the lines file gives for that name.
#define REPORT_LINES(LINE)                                                                                            \
    LINE(openFailed, "Open BIOS.CAP Fail !!\n")                                                                       \
    LINE(readFailed, "Read file Fail\n")                                                                              \
    LINE(guidNotFound, "Not found guidTag !!!\n")                                                                     \
    LINE(biosNotFound, "Not found biosTag !!!\n")                                                                     \
    LINE(notOpened, "%s keeps its name: it could not be opened.\n\n\n")                                               \
    LINE(notOpenedInUse, "%s keeps its name: it could not be opened, since another program has it open.\n\n\n")       \
    LINE(notOpenedNotRegular, "%s keeps its name: it could not be opened, since it is not a regular file.\n\n\n")     \
    LINE(notOpenedNoPermission, "%s keeps its name: it could not be opened, since the tool has no permission to "     \
                                "read it.\n\n\n")                                                                     \
    LINE(notOpenedPathTooLong, "%s keeps its name: it could not be opened, since its path is too long.\n\n\n")        \
    LINE(notReadWhole, "%s keeps its name: it could not be read whole.\n\n\n")                                        \
    LINE(noStoredName, "%s keeps its name: no stored name was found in it.\n\n\n")                                    \
    LINE(storedName, "%s ===> %s\n\n")                                                                                \
    LINE(renamed, "This file has been renamed to %s. To use USB BIOS Quillmere, copy %s to the root of your USB "     \
                  "flash drive.\n\n\n")                                                                               \
    LINE(notApplicable, "%s keeps its name: its stored name is not a valid file name.\n\n\n")                         \
    LINE(programOrSettings,                                                                                           \
         "%s keeps its name: its stored name would make it a program or settings file, not a capsule.\n\n\n")         \
    LINE(notCapsuleStoredName, "%s keeps its name: its stored name is not a capsule's name, which ends in .CAP or "   \
                               "has no extension. Download the update again from the board's maker.\n\n\n")           \
    LINE(pathTooLong, "%s keeps its name: the new path is too long.\n\n\n")                                           \
    LINE(targetExists, "%s keeps its name: a file named %s already exists.\n\n\n")                                    \
    LINE(targetEmpty, "%s keeps its name: a file named %s already exists, but it is empty, as an interrupted run "    \
                      "may leave it. Delete that empty file and run the tool again.\n\n\n")                           \
    LINE(temporaryPathTooLong, "%s keeps its name: the path of its temporary name %s is too long.\n\n\n")             \
    LINE(renameFailed, "%s keeps its name: it could not be renamed.\n\n\n")                                           \
    LINE(renameRefused, "%s keeps its name: it could not be renamed, since %s.\n\n\n")                                \
    LINE(renameFailedSaying, "%s keeps its name: it could not be renamed: %s.\n\n\n")                                 \
    LINE(gone, "%s is no longer in the folder.\n\n\n")                                                                \
    LINE(goneBeforeOpen, "%s is no longer in the folder.\n\n\n")                                                      \
    LINE(leftTemporaryName, "%s is now named %s: it could be given neither %s nor its old name. Run the tool again "  \
                            "to finish the rename, once no other file is named %s.\n\n\n")                            \
    LINE(leftTemporaryNameRefused, "%s is now named %s: it could be given neither %s nor its old name, since %s. "    \
                                   "Run the tool again to finish the rename once that is mended.\n\n\n")              \
    LINE(leftTemporaryNameSaying, "%s is now named %s: it could be given neither %s nor its old name: %s. Run the "   \
                                  "tool again to finish the rename once that is mended.\n\n\n")                       \
    LINE(otherCopyAtWork, "Another copy of the tool is at work in this folder; this one waits until it is done.\n\n") \
    LINE(link, "%s keeps its name: it is a link, and the tool renames only files themselves. Copy the file it leads " \
               "to into this folder instead.\n\n\n")                                                                  \
    LINE(changedToLink, "%s changed while the tool was at work on it: %s is now a link, not the file that was read. " \
                        "Look at the folder before you copy anything to the stick.\n\n\n")                            \
    LINE(changedToOtherFile, "%s changed while the tool was at work on it: %s is now another file, not the file "     \
                             "that was read. Look at the folder before you copy anything to the stick.\n\n\n")        \
    LINE(changedToNothing, "%s changed while the tool was at work on it: no file is named %s now. Look at the "       \
                           "folder before you copy anything to the stick.\n\n\n")                                     \
    LINE(notCapsuleName, "Not a capsule file: its name does not end in .CAP. Left alone.\n")                          \
    LINE(sameStoredName, "%s store one name on a USB flash drive, %s, where letter case does not count. Only one "    \
                         "of them can bear it there: save or copy only the one you mean to use.\n")                   \
    LINE(copyWritten, "Wrote %s, a copy of %s.\n")                                                                    \
    LINE(copyTakenByFile,                                                                                             \
         "%s was not copied: the stick already holds a file named %s, which the page never replaces.\n")              \
    LINE(copyTakenByFolder,                                                                                           \
         "%s was not copied: the stick already holds a folder named %s, which the page never replaces.\n")            \
    LINE(copyNoRoom, "%s was not copied: the stick has no room for %s, which takes %s. Make room on the stick, or "   \
                     "use a larger one.\n")                                                                           \
    LINE(copyFailed, "%s was not copied: the browser could not write %s to the stick. Save it with its button and "   \
                     "copy the saved file to the stick by hand.\n")                                                   \
    LINE(copyNotAllowed, "Nothing was copied: the browser did not allow the page to write to that folder. To "        \
                         "allow it, choose \xE2\x80\x9C" "Copy to a USB stick\xE2\x80\xA6\xE2\x80\x9D again and "     \
                         "answer yes when the browser asks whether the page may edit files there.\n")                 \
    LINE(copyNotChosen, "Nothing was copied: no folder was chosen, or the browser was not allowed to write to it. "   \
                        "To copy, choose \xE2\x80\x9C" "Copy to a USB stick\xE2\x80\xA6\xE2\x80\x9D again, pick "     \
                        "the stick's root folder, and answer yes when the browser asks whether the page may edit "    \
                        "files there.\n")                                                                             \
    LINE(copySummary, "In the folder \xE2\x80\x9C%s\xE2\x80\x9D: %s written, %s refused.\n")                          \
    LINE(copySummaryInChosenFolder, "In the chosen folder: %s written, %s refused.\n")                                \
    LINE(zipNotReadable, "%s cannot be read as a zip archive: it is damaged, cut off, one part of a split archive, "  \
                         "or no zip at all. Download it again.\n")                                                    \
    LINE(zipNoCapsule, "%s holds no file whose name ends in .CAP.\n")                                                 \
    LINE(zipCannotUnpack, "This browser cannot unpack a zip (Safari can from version 16.4 on): unpack %s first, "     \
                          "then choose the .CAP file from it.\n")                                                     \
    LINE(zipEntryEncrypted, "%s is encrypted in the zip, and the page cannot read it: unpack it with its password, "  \
                            "then choose the unpacked file.\n")                                                       \
    LINE(zipEntryMethod, "%s is packed in a way the page cannot unpack (method %s): unpack the zip with another "     \
                         "program, then choose the unpacked file.\n")                                                 \
    LINE(zipEntryDamaged, "%s is damaged in the zip: its place or its size there is not what the zip says. "          \
                          "Download the zip again.\n")                                                                \
    LINE(refusedStoredName, "%s ===> %s\n\n")                                                                         \
    LINE(appleDouble, "%s is macOS's own data about %s, not a capsule: nothing to do.\n")                             \
    LINE(emptyFile,                                                                                                   \
         "%s is empty: it holds 0 bytes, as a download that did not finish leaves it. Download it again.\n")          \
    LINE(copiesOfOneCapsule, "%s are copies of one capsule: %s hold the same bytes and store the name %s. Save %s "   \
                             "of them; one copy on the USB flash drive is enough.\n")                                 \
    LINE(sameStoredNameOtherBytes, "%s store the same name, %s, but their bytes differ: they are not one capsule. "   \
                                   "Only one of them can bear the name on a USB flash drive: save or copy only the "  \
                                   "one you mean to use.\n")

// What the lines of a refused rename give as its reason, for each refusal the system tells apart (RenameRefusal):
// its name and its words, which fill the %s after "since".
#define RENAME_REFUSALS(REFUSAL)                                                                                      \
    REFUSAL(readOnly, "the folder or its drive is read-only")                                                         \
    REFUSAL(noPermission, "the tool may not change the folder")                                                       \
    REFUSAL(noRoom, "the drive is full")                                                                              \
    REFUSAL(inUse, "another program has it open")

// The words of a refusal, as the lines of a refused rename give its reason; empty for other.
const char* renameRefusalWords(RenameRefusal refusal);

// Which of the tool's lines one line of a report is, so that a front end can tell them apart without reading their
// words: the page puts its plain explanation of each kind of line under it.
#define REPORT_LINE_KIND(kind, words) kind,
enum class ReportLine { REPORT_LINES(REPORT_LINE_KIND) };
#undef REPORT_LINE_KIND

// Every kind, in the order of the table.
#define REPORT_LINE_VALUE(kind, words) ReportLine::kind,
constexpr ReportLine reportLineKinds[] = {REPORT_LINES(REPORT_LINE_VALUE)};
#undef REPORT_LINE_VALUE

constexpr std::size_t reportLineKindCount = sizeof reportLineKinds / sizeof reportLineKinds[0];

// The name of a kind of line as the page's table of explanations spells it, such as "openFailed".
const char* reportLineName(ReportLine line);

// The words of a kind of line, with %s for each name or number it is given.
const char* reportLineWords(ReportLine line);

// How many lines one report marks with their kind; a file never gets more than a few.
constexpr std::size_t reportLineCapacity = 16;

// Text gathered for one file, always terminated, with the kind of each line that is not empty, in order; start it
// with startReport.
struct Report {
    char text[reportCapacity];
    std::size_t length;
    ReportLine lines[reportLineCapacity];
    std::size_t lineCount;
};

void startReport(Report* report);

// What came of giving a file its stored name. notApplicable, programOrSettings and notCapsuleStoredName are the stored
// names refused before any rename (see isRefusedName). A file stuck under the temporary name of a change of case is
// leftTemporaryName; gone means that nothing bore the file's name any more when the rename came. The temporary outcomes
// are those of the temporary name alone: its path over the limit, or an empty file bearing it. A link keeps its name
// unread (link); the changed outcomes are a rename after which the new name bears a link, another file than the one
// read, or nothing, as when another program swapped the file for another one meanwhile.
enum class NameOutcome {
    renamed,
    notApplicable,
    programOrSettings,
    notCapsuleStoredName,
    pathTooLong,
    temporaryPathTooLong,
    targetExists,
    targetEmpty,
    temporaryNameEmpty,
    failed,
    gone,
    leftTemporaryName,
    link,
    changedToLink,
    changedToOtherFile,
    changedToNothing
};

// Whether storedName is refused before any rename, and with the outcome that says why: notApplicable for a name
// that is no plain file name, programOrSettings for one that Windows or a shell would run, load or read as settings,
// notCapsuleStoredName for any other name that is not a capsule's (judgeStoredName). A judgement it does not know
// is a refusal. The run and the page both ask here, so that they refuse alike and say the same.
bool isRefusedName(const char* storedName, NameOutcome* outcome);

// The reader's line for a file that could not be loaded: "Open BIOS.CAP Fail !!" or "Read file Fail".
void reportLoadFailure(LoadStatus status, Report* report);

// The reader's lines for a scanned image: "Not found guidTag !!!" and "Not found biosTag !!!" where they apply.
void reportScan(const ImageLayout& layout, Report* report);

// What the report needs of a loaded file's bytes besides its scan: whether it holds none, and whether it begins
// with the header of AppleDouble (the 4 bytes 00 05 16 07, then the version 00 02 00 00), the file in which macOS
// keeps another file's extended attributes where the file system or the zip has no room for them.
struct FileStart {
    bool empty;
    bool appleDoubleHeader;
};

FileStart lookAtStart(const unsigned char* bytes, std::size_t size);

// Whether a file named entryName whose bytes begin as start says is macOS's own data about another file: its name
// is "._" and that file's name, and the header decides, so that a capsule so named is taken up as any other.
bool isAppleDouble(const char* entryName, const FileStart& start);

// A link is not opened (link), and its reader's line is that of a file that cannot be opened. macOSData: the file
// is macOS's own data about another file, not a capsule, whatever its scan found.
enum class CapScanStatus { nameFound, openFailed, readFailed, biosTagNotFound, link, macOSData };

// What the reader hands back of one capsule file besides its lines.
struct CapScanResult {
    CapScanStatus status;
    char name[storedNameCapacity];  // the stored name when status is nameFound, else empty
    unsigned nameCount;             // how many names the file had when it was read, when status is nameFound
    FileIdentity identity;          // which file was read, when status is nameFound and the reader that loaded it
                                    // knows; the run compares a renamed file's new name with it
    OpenFailure whyNotOpened;       // why, when status is openFailed and the reader that tried knows
};

// The reader's lines for one file as its load and its scan came out (scan and start count only where load is
// loaded): the load's failure, or what the scan found, followed by the line for a file that is empty or macOS's own
// data; and the stored name with the file's name count where there is one. entryName is the file's bare name, shown
// as a console of charset shows it. Every front end reports a capsule through this, so that none of them words or
// judges a file of its own.
CapScanResult reportCapImage(const char* entryName, ConsoleCharset charset, LoadStatus load, const ImageLayout& scan,
                             const FileStart& start, unsigned nameCount, Report* report);

// The "===>" line and the empty line after it: the entry's name as a console of charset shows it, the stored name
// as printable ASCII and escapes. Its kind is refusedStoredName where the stored name is not applicable, so that
// the page's sentence under it does not promise a name that the next line refuses.
void reportStoredName(const char* entryName, ConsoleCharset charset, const char* storedName, Report* report);

// What came of giving the entry its stored name: the notice for a rename, or the line that says why it keeps its
// name; storedName is shown only where it is applicable, so as it stands. Where the outcome is failed or
// leftTemporaryName and fault is given, the line says why the system refused the rename, in its own words where it
// is none of the refusals told apart.
void reportOutcome(NameOutcome outcome, const char* entryName, ConsoleCharset charset, const char* storedName,
                   Report* report, const RenameFault* fault = nullptr);

// The run's line after the reader's fixed lines for a file they leave unnamed, so that every file's turn names it
// and says what becomes of it: it could not be opened (and why), not be read whole, or no stored name was found.
void reportNotOpened(OpenFailure why, const char* entryName, ConsoleCharset charset, Report* report);
void reportNotReadWhole(const char* entryName, ConsoleCharset charset, Report* report);
void reportNoStoredName(const char* entryName, ConsoleCharset charset, Report* report);

// The run's line after "Open BIOS.CAP Fail !!" for an entry that nothing bore any more when it came to be opened:
// another program, or another copy of the tool, moved or deleted it after the listing.
void reportGoneBeforeOpen(const char* entryName, ConsoleCharset charset, Report* report);

// The run's line, right after the banner, when another copy of the tool is at work in its folder and it waits.
void reportOtherCopyAtWork(Report* report);

// The page's line for a chosen file whose name does not end in .CAP, which it leaves alone as the tool would.
void reportNotCapsuleName(Report* report);

// The page's note, before anything is saved, on chosen files whose stored names are one name on a stick (FAT
// ignores case): it names them all and storedName as this file's own copy would bear it.
void reportSameStoredName(const char* const* entryNames, std::size_t count, const char* storedName, Report* report);

// How the chosen files that store one name on a stick stand to each other: copies when they all store it alike and
// hold the same bytes, otherBytes when they store it alike but some bytes differ, caseDiffers when the stored
// names differ in the case of letters.
enum class SameNameKind { copies, otherBytes, caseDiffers };

// The page's note on such files: the copies of one capsule, of which either will do; files storing one name with
// different bytes, of which only one can bear it; or reportSameStoredName's note on letter case.
void reportSameName(SameNameKind kind, const char* const* entryNames, std::size_t count, const char* storedName,
                    Report* report);

// What came of the page's copy of a file onto a stick: written, or refused because an entry of that name (a file or
// a folder, spelt as the stick spells it) is there, the stick has no room for the file's size, or the browser failed.
enum class CopyOutcome { written, takenByFile, takenByFolder, noRoom, failed };

// The page's line for one copy: entryName is the chosen file, storedName the copy's name, nameOnStick the entry in
// the way, size the file's size in bytes.
void reportCopy(CopyOutcome outcome, const char* entryName, const char* storedName, const char* nameOnStick,
                std::uint64_t size, Report* report);

// The page's line when no copy was made: notAllowed when the browser refused to let it write to the chosen folder,
// notChosen when the picker ended with no folder (the browser says the same when its question was refused).
enum class CopyRefusal { notAllowed, notChosen };

void reportCopyRefused(CopyRefusal refusal, Report* report);

// The page's line after a copy: the folder as the browser names it, and how many files were written and refused.
void reportCopySummary(const char* folderName, unsigned written, unsigned refused, Report* report);

// What the page says of a chosen zip as a whole: notReadable when it is no zip, a damaged one or a part of a split
// one; noCapsule when no entry's name ends in .CAP; cannotUnpack when the browser has no way to inflate its entries.
enum class ZipProblem { notReadable, noCapsule, cannotUnpack };

void reportZipProblem(ZipProblem problem, const char* zipName, Report* report);

// What the page says of a .CAP entry whose data it does not read: encrypted, packed by another method than stored
// or deflated (methodCode), or damaged (its sizes, its offset or its name contradict the archive).
enum class ZipEntryProblem { encrypted, method, damaged };

void reportZipEntryProblem(ZipEntryProblem problem, const char* entryName, unsigned methodCode, Report* report);
