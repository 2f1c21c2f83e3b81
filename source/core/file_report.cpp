// The words the tool says about one capsule file, gathered as text for the console run and the page alike.
#include "file_report.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

void append(Report* report, const char* text)
{
    // Every caller's text fits the capacity; a cut would only ever shorten the last line, never overrun.
    const std::size_t room = reportCapacity - 1 - report->length;
    std::size_t length = std::strlen(text);
    if (length > room)
        length = room;
    std::memcpy(report->text + report->length, text, length);
    report->length += length;
    report->text[report->length] = '\0';
}

// Every line that is not empty begins here, so that its kind stands beside it in the same order.
void startLine(Report* report, ReportLine line)
{
    if (report->lineCount < reportLineCapacity)
        report->lines[report->lineCount++] = line;
}

void appendShownName(Report* report, const char* name, ConsoleCharset charset)
{
    char shown[consoleNameCapacity];
    formatForConsole(name, charset, shown, sizeof shown);
    append(report, shown);
}

void appendKeptName(Report* report, ReportLine line, const char* entryName, ConsoleCharset charset,
                    const char* reason)
{
    startLine(report, line);
    appendShownName(report, entryName, charset);
    append(report, " keeps its name: ");
    append(report, reason);
    append(report, ".\n\n\n");
}

// Chosen files' names as the page shows them, as a list: "A, B and C".
void appendEntryNames(Report* report, const char* const* entryNames, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            append(report, i + 1 == count ? " and " : ", ");
        appendShownName(report, entryNames[i], ConsoleCharset::utf8);
    }
}

// A size as a person reads it: bytes below 1 KiB, else KiB, MiB or GiB with one decimal. A size that the decimal
// would round up to 1024 of one unit is given in the next, so that a byte short of 1 GiB reads 1.0 GiB.
void appendSize(Report* report, std::uint64_t size)
{
    char text[32];
    if (size < 1024) {
        std::snprintf(text, sizeof text, "%u bytes", static_cast<unsigned>(size));
    } else {
        const char* const units[] = {"KiB", "MiB", "GiB"};
        double value = static_cast<double>(size) / 1024;
        std::size_t unit = 0;
        while (std::round(value * 10) >= 1024 * 10 && unit + 1 < sizeof units / sizeof units[0]) {
            value /= 1024;
            ++unit;
        }
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    }
    append(report, text);
}

}  // namespace

const char* reportLineName(ReportLine line)
{
    switch (line) {
    case ReportLine::openFailed: return "openFailed";
    case ReportLine::readFailed: return "readFailed";
    case ReportLine::guidNotFound: return "guidNotFound";
    case ReportLine::biosNotFound: return "biosNotFound";
    case ReportLine::storedName: return "storedName";
    case ReportLine::renamed: return "renamed";
    case ReportLine::notApplicable: return "notApplicable";
    case ReportLine::programOrSettings: return "programOrSettings";
    case ReportLine::pathTooLong: return "pathTooLong";
    case ReportLine::targetExists: return "targetExists";
    case ReportLine::targetEmpty: return "targetEmpty";
    case ReportLine::temporaryPathTooLong: return "temporaryPathTooLong";
    case ReportLine::otherCopyAtWork: return "otherCopyAtWork";
    case ReportLine::link: return "link";
    case ReportLine::changedWhileRead: return "changedWhileRead";
    case ReportLine::renameFailed: return "renameFailed";
    case ReportLine::gone: return "gone";
    case ReportLine::goneBeforeOpen: return "goneBeforeOpen";
    case ReportLine::leftTemporaryName: return "leftTemporaryName";
    case ReportLine::notCapsuleName: return "notCapsuleName";
    case ReportLine::sameStoredName: return "sameStoredName";
    case ReportLine::copyWritten: return "copyWritten";
    case ReportLine::copyTakenByFile: return "copyTakenByFile";
    case ReportLine::copyTakenByFolder: return "copyTakenByFolder";
    case ReportLine::copyNoRoom: return "copyNoRoom";
    case ReportLine::copyFailed: return "copyFailed";
    case ReportLine::copyNotAllowed: return "copyNotAllowed";
    case ReportLine::copyNotChosen: return "copyNotChosen";
    case ReportLine::copySummary: return "copySummary";
    case ReportLine::zipNotReadable: return "zipNotReadable";
    case ReportLine::zipNoCapsule: return "zipNoCapsule";
    case ReportLine::zipCannotUnpack: return "zipCannotUnpack";
    case ReportLine::zipEntryEncrypted: return "zipEntryEncrypted";
    case ReportLine::zipEntryMethod: return "zipEntryMethod";
    case ReportLine::zipEntryDamaged: return "zipEntryDamaged";
    case ReportLine::refusedStoredName: return "refusedStoredName";
    case ReportLine::appleDouble: return "appleDouble";
    case ReportLine::emptyFile: return "emptyFile";
    case ReportLine::copiesOfOneCapsule: return "copiesOfOneCapsule";
    case ReportLine::sameStoredNameOtherBytes: return "sameStoredNameOtherBytes";
    }
    return "";
}

void startReport(Report* report)
{
    report->length = 0;
    report->text[0] = '\0';
    report->lineCount = 0;
}

bool isRefusedName(const char* storedName, NameOutcome* outcome)
{
    switch (judgeStoredName(storedName)) {
    case NameRefusal::none:
        return false;
    case NameRefusal::notAFileName:
        *outcome = NameOutcome::notApplicable;
        return true;
    case NameRefusal::programOrSettings:
        *outcome = NameOutcome::programOrSettings;
        return true;
    }
    return false;
}

void reportLoadFailure(LoadStatus status, Report* report)
{
    // A link is a file that the reader does not open, and it says so in the words of every such file.
    if (status == LoadStatus::openFailed || status == LoadStatus::link) {
        startLine(report, ReportLine::openFailed);
        append(report, openFailedMessage);
    } else if (status == LoadStatus::readFailed) {
        startLine(report, ReportLine::readFailed);
        append(report, "Read file Fail\n");
    }
}

void reportScan(const ImageLayout& layout, Report* report)
{
    if (!layout.guidFound) {
        startLine(report, ReportLine::guidNotFound);
        append(report, "Not found guidTag !!!\n");
    }
    if (!layout.nameFieldFound) {
        startLine(report, ReportLine::biosNotFound);
        append(report, "Not found biosTag !!!\n");
    }
}

FileStart lookAtStart(const unsigned char* bytes, std::size_t size)
{
    static const unsigned char appleDoubleHeader[] = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};
    FileStart start{};
    start.empty = size == 0;
    start.appleDoubleHeader =
        size >= sizeof appleDoubleHeader && std::memcmp(bytes, appleDoubleHeader, sizeof appleDoubleHeader) == 0;
    return start;
}

bool isAppleDouble(const char* entryName, const FileStart& start)
{
    return start.appleDoubleHeader && entryName[0] == '.' && entryName[1] == '_' && entryName[2] != '\0';
}

CapScanResult reportCapImage(const char* entryName, ConsoleCharset charset, LoadStatus load, const ImageLayout& scan,
                             const FileStart& start, unsigned nameCount, Report* report)
{
    CapScanResult result{};
    if (load != LoadStatus::loaded) {
        reportLoadFailure(load, report);
        result.status = load == LoadStatus::openFailed ? CapScanStatus::openFailed
                        : load == LoadStatus::link     ? CapScanStatus::link
                                                       : CapScanStatus::readFailed;
        return result;
    }
    result.nameCount = nameCount;
    reportScan(scan, report);
    // macOS's data about a file is never taken for a capsule, even where its bytes happen to hold a marker.
    if (isAppleDouble(entryName, start)) {
        startLine(report, ReportLine::appleDouble);
        appendShownName(report, entryName, charset);
        append(report, " is macOS's own data about ");
        appendShownName(report, entryName + 2, charset);
        append(report, ", not a capsule: nothing to do.\n");
        result.status = CapScanStatus::macOSData;
        return result;
    }
    if (!scan.nameFieldFound) {
        if (start.empty) {
            startLine(report, ReportLine::emptyFile);
            appendShownName(report, entryName, charset);
            append(report,
                   " is empty: it holds 0 bytes, as a download that did not finish leaves it. Download it again.\n");
        }
        result.status = CapScanStatus::biosTagNotFound;
        return result;
    }
    result.status = CapScanStatus::nameFound;
    std::memcpy(result.name, scan.name, sizeof result.name);
    return result;
}

void reportStoredName(const char* entryName, ConsoleCharset charset, const char* storedName, Report* report)
{
    // The stored name only as printable ASCII, since its other bytes mean a different character under each code
    // page; the entry's name as far as the console can show it.
    startLine(report, isApplicableName(storedName) ? ReportLine::storedName : ReportLine::refusedStoredName);
    appendShownName(report, entryName, charset);
    append(report, " ===> ");
    appendShownName(report, storedName, ConsoleCharset::ascii);
    append(report, "\n\n");
}

void reportOutcome(NameOutcome outcome, const char* entryName, ConsoleCharset charset, const char* storedName,
                   Report* report)
{
    switch (outcome) {
    case NameOutcome::renamed:
        startLine(report, ReportLine::renamed);
        append(report, "This file has been renamed to ");
        append(report, storedName);
        append(report, ". To use USB BIOS Quillmere, copy ");
        append(report, storedName);
        append(report, " to the root of your USB flash drive.\n\n\n");
        return;
    case NameOutcome::notApplicable:
        appendKeptName(report, ReportLine::notApplicable, entryName, charset,
                       "its stored name is not a valid file name");
        return;
    case NameOutcome::programOrSettings:
        appendKeptName(report, ReportLine::programOrSettings, entryName, charset,
                       "its stored name would make it a program or settings file, not a capsule");
        return;
    case NameOutcome::pathTooLong:
        appendKeptName(report, ReportLine::pathTooLong, entryName, charset, "the new path is too long");
        return;
    case NameOutcome::temporaryPathTooLong:
        startLine(report, ReportLine::temporaryPathTooLong);
        appendShownName(report, entryName, charset);
        append(report, " keeps its name: the path of its temporary name ");
        append(report, storedName);
        append(report, temporaryNameEnding);
        append(report, " is too long.\n\n\n");
        return;
    case NameOutcome::targetExists:
        startLine(report, ReportLine::targetExists);
        appendShownName(report, entryName, charset);
        append(report, " keeps its name: a file named ");
        append(report, storedName);
        append(report, " already exists.\n\n\n");
        return;
    case NameOutcome::targetEmpty:
    case NameOutcome::temporaryNameEmpty:
        startLine(report, ReportLine::targetEmpty);
        appendShownName(report, entryName, charset);
        append(report, " keeps its name: a file named ");
        append(report, storedName);
        if (outcome == NameOutcome::temporaryNameEmpty)
            append(report, temporaryNameEnding);
        append(report, " already exists, but it is empty, as an interrupted run may leave it. Delete that empty file "
                       "and run the tool again.\n\n\n");
        return;
    case NameOutcome::failed:
        appendKeptName(report, ReportLine::renameFailed, entryName, charset, "it could not be renamed");
        return;
    case NameOutcome::gone:
        startLine(report, ReportLine::gone);
        appendShownName(report, entryName, charset);
        append(report, " is no longer in the folder.\n\n\n");
        return;
    case NameOutcome::leftTemporaryName:
        startLine(report, ReportLine::leftTemporaryName);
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
    case NameOutcome::link:
        appendKeptName(report, ReportLine::link, entryName, charset,
                       "it is a link, and the tool renames only files themselves. Copy the file it leads to into this "
                       "folder instead");
        return;
    case NameOutcome::changedToLink:
    case NameOutcome::changedToOtherFile:
    case NameOutcome::changedToNothing:
        startLine(report, ReportLine::changedWhileRead);
        appendShownName(report, entryName, charset);
        append(report, " changed while the tool was at work on it: ");
        if (outcome == NameOutcome::changedToNothing) {
            append(report, "no file is named ");
            append(report, storedName);
            append(report, " now");
        } else {
            append(report, storedName);
            append(report, outcome == NameOutcome::changedToLink ? " is now a link" : " is now another file");
            append(report, ", not the file that was read");
        }
        append(report, ". Look at the folder before you copy anything to the stick.\n\n\n");
        return;
    }
}

void reportGoneBeforeOpen(const char* entryName, ConsoleCharset charset, Report* report)
{
    startLine(report, ReportLine::goneBeforeOpen);
    appendShownName(report, entryName, charset);
    append(report, " is no longer in the folder.\n\n\n");
}

void reportNotCapsuleName(Report* report)
{
    startLine(report, ReportLine::notCapsuleName);
    append(report, "Not a capsule file: its name does not end in .CAP. Left alone.\n");
}

void reportSameStoredName(const char* const* entryNames, std::size_t count, const char* storedName, Report* report)
{
    // The page shows names as a UTF-8 console does; the stored name is applicable, and so printable ASCII.
    startLine(report, ReportLine::sameStoredName);
    appendEntryNames(report, entryNames, count);
    append(report, " store one name on a USB flash drive, ");
    append(report, storedName);
    append(report, ", where letter case does not count. Only one of them can bear it there: save or copy only the "
                   "one you mean to use.\n");
}

void reportSameName(SameNameKind kind, const char* const* entryNames, std::size_t count, const char* storedName,
                    Report* report)
{
    if (kind == SameNameKind::caseDiffers) {
        reportSameStoredName(entryNames, count, storedName, report);
        return;
    }
    startLine(report, kind == SameNameKind::copies ? ReportLine::copiesOfOneCapsule
                                                   : ReportLine::sameStoredNameOtherBytes);
    appendEntryNames(report, entryNames, count);
    if (kind == SameNameKind::copies) {
        append(report, count == 2 ? " are copies of one capsule: both hold the same bytes and store the name "
                                  : " are copies of one capsule: all hold the same bytes and store the name ");
        append(report, storedName);
        append(report, count == 2 ? ". Save either of them; one copy on the USB flash drive is enough.\n"
                                  : ". Save any one of them; one copy on the USB flash drive is enough.\n");
        return;
    }
    append(report, " store the same name, ");
    append(report, storedName);
    append(report, ", but their bytes differ: they are not one capsule. Only one of them can bear the name on a USB "
                   "flash drive: save or copy only the one you mean to use.\n");
}

void reportCopy(CopyOutcome outcome, const char* entryName, const char* storedName, const char* nameOnStick,
                std::uint64_t size, Report* report)
{
    switch (outcome) {
    case CopyOutcome::written:
        startLine(report, ReportLine::copyWritten);
        append(report, "Wrote ");
        append(report, storedName);
        append(report, ", a copy of ");
        appendShownName(report, entryName, ConsoleCharset::utf8);
        append(report, ".\n");
        return;
    case CopyOutcome::takenByFile:
    case CopyOutcome::takenByFolder:
        startLine(report, outcome == CopyOutcome::takenByFile ? ReportLine::copyTakenByFile
                                                              : ReportLine::copyTakenByFolder);
        appendShownName(report, entryName, ConsoleCharset::utf8);
        append(report, outcome == CopyOutcome::takenByFile ? " was not copied: the stick already holds a file named "
                                                           : " was not copied: the stick already holds a folder named ");
        appendShownName(report, nameOnStick, ConsoleCharset::utf8);
        append(report, ", which the page never replaces.\n");
        return;
    case CopyOutcome::noRoom:
        startLine(report, ReportLine::copyNoRoom);
        appendShownName(report, entryName, ConsoleCharset::utf8);
        append(report, " was not copied: the stick has no room for ");
        append(report, storedName);
        append(report, ", which takes ");
        appendSize(report, size);
        append(report, ". Make room on the stick, or use a larger one.\n");
        return;
    case CopyOutcome::failed:
        startLine(report, ReportLine::copyFailed);
        appendShownName(report, entryName, ConsoleCharset::utf8);
        append(report, " was not copied: the browser could not write ");
        append(report, storedName);
        append(report, " to the stick. Save it with its button and copy the saved file to the stick by hand.\n");
        return;
    }
}

void reportCopyRefused(CopyRefusal refusal, Report* report)
{
    if (refusal == CopyRefusal::notAllowed) {
        startLine(report, ReportLine::copyNotAllowed);
        append(report, "Nothing was copied: the browser did not allow the page to write to that folder. To allow it, "
                       "choose \xE2\x80\x9C" "Copy to a USB stick\xE2\x80\xA6\xE2\x80\x9D again and answer yes when "
                       "the browser asks whether the page may edit files there.\n");
        return;
    }
    startLine(report, ReportLine::copyNotChosen);
    append(report, "Nothing was copied: no folder was chosen, or the browser was not allowed to write to it. To copy, "
                   "choose \xE2\x80\x9C" "Copy to a USB stick\xE2\x80\xA6\xE2\x80\x9D again, pick the stick's root "
                   "folder, and answer yes when the browser asks whether the page may edit files there.\n");
}

void reportCopySummary(const char* folderName, unsigned written, unsigned refused, Report* report)
{
    startLine(report, ReportLine::copySummary);
    if (folderName[0] == '\0') {
        append(report, "In the chosen folder: ");
    } else {
        append(report, "In the folder \xE2\x80\x9C");
        appendShownName(report, folderName, ConsoleCharset::utf8);
        append(report, "\xE2\x80\x9D: ");
    }
    char counts[64];
    std::snprintf(counts, sizeof counts, "%u %s written, %u refused.\n", written, written == 1 ? "file" : "files",
                  refused);
    append(report, counts);
}

void reportZipProblem(ZipProblem problem, const char* zipName, Report* report)
{
    switch (problem) {
    case ZipProblem::notReadable:
        startLine(report, ReportLine::zipNotReadable);
        appendShownName(report, zipName, ConsoleCharset::utf8);
        append(report, " cannot be read as a zip archive: it is damaged, cut off, one part of a split archive, or no "
                       "zip at all. Download it again.\n");
        return;
    case ZipProblem::noCapsule:
        startLine(report, ReportLine::zipNoCapsule);
        appendShownName(report, zipName, ConsoleCharset::utf8);
        append(report, " holds no file whose name ends in .CAP.\n");
        return;
    case ZipProblem::cannotUnpack:
        startLine(report, ReportLine::zipCannotUnpack);
        append(report, "This browser cannot unpack a zip (Safari can from version 16.4 on): unpack ");
        appendShownName(report, zipName, ConsoleCharset::utf8);
        append(report, " first, then choose the .CAP file from it.\n");
        return;
    }
}

void reportZipEntryProblem(ZipEntryProblem problem, const char* entryName, unsigned methodCode, Report* report)
{
    switch (problem) {
    case ZipEntryProblem::encrypted:
        startLine(report, ReportLine::zipEntryEncrypted);
        appendShownName(report, entryName, ConsoleCharset::utf8);
        append(report, " is encrypted in the zip, and the page cannot read it: unpack it with its password, then "
                       "choose the unpacked file.\n");
        return;
    case ZipEntryProblem::method: {
        startLine(report, ReportLine::zipEntryMethod);
        appendShownName(report, entryName, ConsoleCharset::utf8);
        char text[160];
        std::snprintf(text, sizeof text, " is packed in a way the page cannot unpack (method %u): unpack the zip "
                                         "with another program, then choose the unpacked file.\n", methodCode);
        append(report, text);
        return;
    }
    case ZipEntryProblem::damaged:
        startLine(report, ReportLine::zipEntryDamaged);
        appendShownName(report, entryName, ConsoleCharset::utf8);
        append(report, " is damaged in the zip: its place or its size there is not what the zip says. Download the "
                       "zip again.\n");
        return;
    }
}
