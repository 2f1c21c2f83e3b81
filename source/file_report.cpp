// The words the tool says about one capsule file, gathered as text for the console run and the page alike.
#include "file_report.h"

#include <cstring>

namespace {

// Adds text at the end of the report and keeps two rules for the next call: length is at most
// reportCapacity - 1, and text[length] is the terminator. The room calculation is unsigned and
// relies on the first rule, so startReport must have run before. In a full report room is 0, and
// further calls add nothing.
void append(Report* report, const char* text)
{
    // Every caller's text fits the capacity; a cut would only ever shorten the last line, never overrun.
    const std::size_t room = reportCapacity - 1 - report->length;
    std::size_t length = std::strlen(text);
    if (length > room)
        length = room;
    // The copy starts on the old terminator and leaves out the new one, since length may have been
    // cut; the terminator is written separately below.
    std::memcpy(report->text + report->length, text, length);
    report->length += length;
    report->text[report->length] = '\0';
}

// Goes through a local buffer because append measures its text with strlen and needs a finished,
// terminated string.
void appendShownName(Report* report, const char* name, ConsoleCharset charset)
{
    char shown[consoleNameCapacity];
    formatForConsole(name, charset, shown, sizeof shown);
    append(report, shown);
}

// The reason is a clause without its full stop, which is added here together with the line end and
// two empty lines.
void appendKeptName(Report* report, const char* entryName, ConsoleCharset charset, const char* reason)
{
    appendShownName(report, entryName, charset);
    append(report, " keeps its name: ");
    append(report, reason);
    append(report, ".\n\n\n");
}

}  // namespace

// Resetting the length and the first byte is enough to use a report again: what lies behind the
// terminator is overwritten by later appends.
void startReport(Report* report)
{
    report->length = 0;
    report->text[0] = '\0';
}

// LoadStatus::loaded matches neither branch and leaves the report as it was.
void reportLoadFailure(LoadStatus status, Report* report)
{
    if (status == LoadStatus::openFailed)
        append(report, openFailedMessage);
    else if (status == LoadStatus::readFailed)
        append(report, "Read file Fail\n");
}

// The two checks are independent, so a scan may add both lines, one, or none.
void reportScan(const ImageLayout& layout, Report* report)
{
    if (!layout.guidFound)
        append(report, "Not found guidTag !!!\n");
    if (!layout.nameFieldFound)
        append(report, "Not found biosTag !!!\n");
}

void reportStoredName(const char* entryName, ConsoleCharset charset, const char* storedName, Report* report)
{
    // The stored name only as printable ASCII, since its other bytes mean a different character under each code
    // page; the entry's name as far as the console can show it.
    appendShownName(report, entryName, charset);
    append(report, " ===> ");
    appendShownName(report, storedName, ConsoleCharset::ascii);
    append(report, "\n\n");
}

void reportOutcome(NameOutcome outcome, const char* entryName, ConsoleCharset charset, const char* storedName,
                   Report* report)
{
    // Each outcome has its own label and there is no default, so a compiler that checks switches
    // over enums can point out a new outcome left without words here.
    switch (outcome) {
    case NameOutcome::renamed:
        append(report, "This file has been renamed to ");
        append(report, storedName);
        append(report, ". To use USB BIOS Quillmere, copy ");
        append(report, storedName);
        append(report, " to the root of your USB flash drive.\n\n\n");
        return;
    case NameOutcome::notApplicable:
        appendKeptName(report, entryName, charset, "its stored name is not a valid file name");
        return;
    case NameOutcome::pathTooLong:
        appendKeptName(report, entryName, charset, "the new path is too long");
        return;
    // For a stored name A.CAP the path at fault is that of A.CAP.renaming, so the ending is shown
    // too.
    case NameOutcome::temporaryPathTooLong:
        appendShownName(report, entryName, charset);
        append(report, " keeps its name: the path of its temporary name ");
        append(report, storedName);
        append(report, temporaryNameEnding);
        append(report, " is too long.\n\n\n");
        return;
    case NameOutcome::targetExists:
        appendShownName(report, entryName, charset);
        append(report, " keeps its name: a file named ");
        append(report, storedName);
        append(report, " already exists.\n\n\n");
        return;
    // Both outcomes share one text and differ only in which empty file is named: A.CAP for
    // targetEmpty, A.CAP.renaming for temporaryNameEmpty.
    case NameOutcome::targetEmpty:
    case NameOutcome::temporaryNameEmpty:
        appendShownName(report, entryName, charset);
        append(report, " keeps its name: a file named ");
        append(report, storedName);
        if (outcome == NameOutcome::temporaryNameEmpty)
            append(report, temporaryNameEnding);
        append(report, " already exists, but it is empty, as an interrupted run may leave it. Delete that empty file "
                       "and run the tool again.\n\n\n");
        return;
    case NameOutcome::failed:
        appendKeptName(report, entryName, charset, "it could not be renamed");
        return;
    case NameOutcome::gone:
        appendShownName(report, entryName, charset);
        append(report, " is no longer in the folder.\n\n\n");
        return;
    // The longest of these messages: it holds the stored name three times, which counts when
    // reportCapacity is changed.
    case NameOutcome::leftTemporaryName:
        appendShownName(report, entryName, charset);
        append(report, " is now named ");
        append(report, storedName);
        append(report, temporaryNameEnding);
        append(report, ": it could be given neither ");
        append(report, storedName);
        append(report, " nor its old name. Run the tool again to finish the rename, once no other file is named ");
        append(report, storedName);
        append(report, ".\n\n\n");
        return;
    }
}
