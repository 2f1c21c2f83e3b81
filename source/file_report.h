// The words the tool says about one capsule file, as text: every front end shows what these functions write and
// repeats none of their rules.
#pragma once

#include "capsule_scan.h"
#include "platform.h"
#include "stored_name.h"

#include <cstddef>

// The reader's words for a file that cannot be opened; the run prints the same when no capsule is found.
constexpr char openFailedMessage[] = "Open BIOS.CAP Fail !!\n";

// Room for all that is said of one file: its shown name a few times over, the stored name and the fixed words.
constexpr std::size_t reportCapacity = 3 * consoleNameCapacity + 1024;

// Text gathered for one file, always terminated; start it with startReport.
struct Report {
    char text[reportCapacity];
    std::size_t length;
};

void startReport(Report* report);

// What came of giving a file its stored name. A file stuck under the temporary name of a change of case is
// leftTemporaryName; gone means that nothing bore the file's name any more when the rename came. The temporary
// outcomes are those of the temporary name alone: its path over the limit, or an empty file bearing it.
enum class NameOutcome {
    renamed,
    notApplicable,
    pathTooLong,
    temporaryPathTooLong,
    targetExists,
    targetEmpty,
    temporaryNameEmpty,
    failed,
    gone,
    leftTemporaryName
};

// The temporary name of a change of case only is the stored name with this ending.
constexpr char temporaryNameEnding[] = ".renaming";

// The reader's line for a file that could not be loaded: "Open BIOS.CAP Fail !!" or "Read file Fail".
void reportLoadFailure(LoadStatus status, Report* report);

// The reader's lines for a scanned image: "Not found guidTag !!!" and "Not found biosTag !!!" where they apply.
void reportScan(const ImageLayout& layout, Report* report);

// The "===>" line and the empty line after it: the entry's name as a console of charset shows it, the stored name
// as printable ASCII and escapes.
void reportStoredName(const char* entryName, ConsoleCharset charset, const char* storedName, Report* report);

// What came of giving the entry its stored name: the notice for a rename, or the line that says why it keeps its
// name; storedName is shown only where it is applicable, so as it stands.
void reportOutcome(NameOutcome outcome, const char* entryName, ConsoleCharset charset, const char* storedName,
                   Report* report);
