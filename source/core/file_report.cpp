// The words the tool says about one capsule file, gathered as text for the console run and the page alike.
#include "file_report.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// The words of each kind of line and its name, in the order of ReportLine.
struct LineOfTable {
    const char* name;
    const char* words;
};

#define REPORT_LINE_ROW(kind, words) {#kind, words},
constexpr LineOfTable lineTable[] = {REPORT_LINES(REPORT_LINE_ROW)};
#undef REPORT_LINE_ROW

void appendBytes(Report* report, const char* text, std::size_t length)
{
    // Every caller's text fits the capacity; a cut would only ever shorten the last line, never overrun.
    const std::size_t room = reportCapacity - 1 - report->length;
    if (length > room)
        length = room;
    std::memcpy(report->text + report->length, text, length);
    report->length += length;
    report->text[report->length] = '\0';
}

void append(Report* report, const char* text)
{
    appendBytes(report, text, std::strlen(text));
}

// Entry names and folder names come from outside and go in through here, so that formatForConsole
// can escape what the given character set cannot show. Plain append is for fixed words and for
// stored names already known to be printable ASCII.
void appendShownName(Report* report, const char* name, ConsoleCharset charset)
{
    char shown[consoleNameCapacity];
    formatForConsole(name, charset, shown, sizeof shown);
    append(report, shown);
}

// What one %s of a line stands for: text as it is, a name as a console of charset shows it, or a list of names
// shown so and joined as a sentence lists them ("A, B and C").
struct Filling {
    const char* text;
    bool shown;
    ConsoleCharset charset;
    const char* const* names;
    std::size_t count;
};

Filling plain(const char* text)
{
    return {text, false, ConsoleCharset::ascii, nullptr, 0};
}

Filling shownName(const char* name, ConsoleCharset charset)
{
    return {name, true, charset, nullptr, 0};
}

Filling shownList(const char* const* names, std::size_t count, ConsoleCharset charset)
{
    return {"", true, charset, names, count};
}

void appendFilling(Report* report, const Filling& filling)
{
    if (filling.names != nullptr) {
        for (std::size_t i = 0; i < filling.count; ++i) {
            if (i > 0)
                append(report, i + 1 == filling.count ? " and " : ", ");
            appendShownName(report, filling.names[i], filling.charset);
        }
    } else if (filling.shown) {
        appendShownName(report, filling.text, filling.charset);
    } else {
        append(report, filling.text);
    }
}

// Every line that is not empty is written here, so that its kind stands beside it in the same order: the kind's
// words with each %s filled in turn.
void writeLine(Report* report, ReportLine line, std::initializer_list<Filling> fillings = {})
{
    if (report->lineCount < reportLineCapacity)
        report->lines[report->lineCount++] = line;
    const char* words = reportLineWords(line);
    const Filling* next = fillings.begin();
    for (const char* mark = std::strstr(words, "%s"); mark != nullptr; mark = std::strstr(words, "%s")) {
        appendBytes(report, words, static_cast<std::size_t>(mark - words));
        if (next != fillings.end())
            appendFilling(report, *next++);
        words = mark + 2;
    }
    append(report, words);
}

// A name with the ending of the temporary name of a change of case only.
struct TemporaryName {
    char text[storedNameCapacity + sizeof temporaryNameEnding];
};

TemporaryName temporaryNameOf(const char* storedName)
{
    TemporaryName name{};
    std::snprintf(name.text, sizeof name.text, "%s%s", storedName, temporaryNameEnding);
    return name;
}

// A size as a person reads it, in the decimal units that the file managers of macOS, ChromeOS and Android show
// a stick's room in: bytes below 1 KB, else KB, MB or GB with one decimal. A size that the decimal would round up
// to 1000 of one unit is given in the next, so that a byte short of 1 GB reads 1.0 GB.
struct SizeText {
    char text[32];
};

SizeText formatSize(std::uint64_t size)
{
    SizeText text{};
    if (size < 1000) {
        std::snprintf(text.text, sizeof text.text, "%u bytes", static_cast<unsigned>(size));
    } else {
        const char* const units[] = {"KB", "MB", "GB"};
        double value = static_cast<double>(size) / 1000;
        std::size_t unit = 0;
        while (std::round(value * 10) >= 1000 * 10 && unit + 1 < sizeof units / sizeof units[0]) {
            value /= 1000;
            ++unit;
        }
        std::snprintf(text.text, sizeof text.text, "%.1f %s", value, units[unit]);
    }
    return text;
}

// A count as a sentence gives it: "1 file", "2 files", where noun is the word for one and the plural adds an s.
struct CountText {
    char text[32];
};

CountText formatCount(unsigned count, const char* noun)
{
    CountText text{};
    if (noun[0] == '\0')
        std::snprintf(text.text, sizeof text.text, "%u", count);
    else
        std::snprintf(text.text, sizeof text.text, "%u %s%s", count, noun, count == 1 ? "" : "s");
    return text;
}

}  // namespace

const char* renameRefusalWords(RenameRefusal refusal)
{
#define RENAME_REFUSAL_CASE(name, words)                                                                              \
    case RenameRefusal::name:                                                                                         \
        return words;
    switch (refusal) {
        RENAME_REFUSALS(RENAME_REFUSAL_CASE)
    case RenameRefusal::other:
        break;
    }
#undef RENAME_REFUSAL_CASE
    return "";
}

const char* reportLineName(ReportLine line)
{
    const auto index = static_cast<std::size_t>(line);
    return index < reportLineKindCount ? lineTable[index].name : "";
}

const char* reportLineWords(ReportLine line)
{
    const auto index = static_cast<std::size_t>(line);
    return index < reportLineKindCount ? lineTable[index].words : "";
}

// Must run before anything is reported, because append trusts length and startLine trusts
// lineCount. It also empties a used report: old characters and kinds stay in the arrays, but the
// terminator and the two counts put them out of reach.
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
    case NameRefusal::notACapsuleName:
        *outcome = NameOutcome::notCapsuleStoredName;
        return true;
    }
    // Only a judgement named above may let a name through; any other refuses it.
    *outcome = NameOutcome::notApplicable;
    return true;
}

void reportLoadFailure(LoadStatus status, Report* report)
{
    // A link is a file that the reader does not open, and it says so in the words of every such file.
    if (status == LoadStatus::openFailed || status == LoadStatus::link)
        writeLine(report, ReportLine::openFailed);
    else if (status == LoadStatus::readFailed)
        writeLine(report, ReportLine::readFailed);
}

void reportScan(const ImageLayout& layout, Report* report)
{
    if (!layout.guidFound)
        writeLine(report, ReportLine::guidNotFound);
    if (!layout.nameFieldFound)
        writeLine(report, ReportLine::biosNotFound);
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
        writeLine(report, ReportLine::appleDouble, {shownName(entryName, charset), shownName(entryName + 2, charset)});
        result.status = CapScanStatus::macOSData;
        return result;
    }
    if (!scan.nameFieldFound) {
        if (start.empty)
            writeLine(report, ReportLine::emptyFile, {shownName(entryName, charset)});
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
    writeLine(report, isApplicableName(storedName) ? ReportLine::storedName : ReportLine::refusedStoredName,
              {shownName(entryName, charset), shownName(storedName, ConsoleCharset::ascii)});
}

void reportOutcome(NameOutcome outcome, const char* entryName, ConsoleCharset charset, const char* storedName,
                   Report* report, const RenameFault* fault)
{
    const Filling entry = shownName(entryName, charset);
    const Filling stored = plain(storedName);
    // A refusal told apart is said in the tool's words, any other in the system's, as the console can show them.
    const char* refusal = fault != nullptr ? renameRefusalWords(fault->refusal) : "";
    const bool saying = fault != nullptr && refusal[0] == '\0' && fault->systemWords[0] != '\0';
    const Filling why = refusal[0] != '\0' ? plain(refusal) : shownName(saying ? fault->systemWords : "", charset);
    switch (outcome) {
    case NameOutcome::renamed:
        writeLine(report, ReportLine::renamed, {stored, stored});
        return;
    case NameOutcome::notApplicable:
        writeLine(report, ReportLine::notApplicable, {entry});
        return;
    case NameOutcome::programOrSettings:
        writeLine(report, ReportLine::programOrSettings, {entry});
        return;
    case NameOutcome::notCapsuleStoredName:
        writeLine(report, ReportLine::notCapsuleStoredName, {entry});
        return;
    case NameOutcome::pathTooLong:
        writeLine(report, ReportLine::pathTooLong, {entry});
        return;
    case NameOutcome::temporaryPathTooLong:
        writeLine(report, ReportLine::temporaryPathTooLong, {entry, plain(temporaryNameOf(storedName).text)});
        return;
    case NameOutcome::targetExists:
        writeLine(report, ReportLine::targetExists, {entry, stored});
        return;
    case NameOutcome::targetEmpty:
        writeLine(report, ReportLine::targetEmpty, {entry, stored});
        return;
    case NameOutcome::temporaryNameEmpty:
        writeLine(report, ReportLine::targetEmpty, {entry, plain(temporaryNameOf(storedName).text)});
        return;
    case NameOutcome::failed:
        if (refusal[0] != '\0')
            writeLine(report, ReportLine::renameRefused, {entry, why});
        else
            writeLine(report, saying ? ReportLine::renameFailedSaying : ReportLine::renameFailed, {entry, why});
        return;
    case NameOutcome::gone:
        writeLine(report, ReportLine::gone, {entry});
        return;
    case NameOutcome::leftTemporaryName:
        if (refusal[0] != '\0' || saying)
            writeLine(report, refusal[0] != '\0' ? ReportLine::leftTemporaryNameRefused
                                                 : ReportLine::leftTemporaryNameSaying,
                      {entry, plain(temporaryNameOf(storedName).text), stored, why});
        else
            writeLine(report, ReportLine::leftTemporaryName,
                      {entry, plain(temporaryNameOf(storedName).text), stored, stored});
        return;
    case NameOutcome::link:
        writeLine(report, ReportLine::link, {entry});
        return;
    case NameOutcome::changedToLink:
        writeLine(report, ReportLine::changedToLink, {entry, stored});
        return;
    case NameOutcome::changedToOtherFile:
        writeLine(report, ReportLine::changedToOtherFile, {entry, stored});
        return;
    case NameOutcome::changedToNothing:
        writeLine(report, ReportLine::changedToNothing, {entry, stored});
        return;
    }
}

void reportNotOpened(OpenFailure why, const char* entryName, ConsoleCharset charset, Report* report)
{
    const Filling entry = shownName(entryName, charset);
    switch (why) {
    case OpenFailure::inUse:
        writeLine(report, ReportLine::notOpenedInUse, {entry});
        return;
    case OpenFailure::notRegularFile:
        writeLine(report, ReportLine::notOpenedNotRegular, {entry});
        return;
    case OpenFailure::noPermission:
        writeLine(report, ReportLine::notOpenedNoPermission, {entry});
        return;
    case OpenFailure::pathTooLong:
        writeLine(report, ReportLine::notOpenedPathTooLong, {entry});
        return;
    case OpenFailure::other:
        break;
    }
    writeLine(report, ReportLine::notOpened, {entry});
}

void reportNotReadWhole(const char* entryName, ConsoleCharset charset, Report* report)
{
    writeLine(report, ReportLine::notReadWhole, {shownName(entryName, charset)});
}

void reportNoStoredName(const char* entryName, ConsoleCharset charset, Report* report)
{
    writeLine(report, ReportLine::noStoredName, {shownName(entryName, charset)});
}

void reportGoneBeforeOpen(const char* entryName, ConsoleCharset charset, Report* report)
{
    writeLine(report, ReportLine::goneBeforeOpen, {shownName(entryName, charset)});
}

void reportOtherCopyAtWork(Report* report)
{
    writeLine(report, ReportLine::otherCopyAtWork);
}

void reportNotCapsuleName(Report* report)
{
    writeLine(report, ReportLine::notCapsuleName);
}

void reportSameStoredName(const char* const* entryNames, std::size_t count, const char* storedName, Report* report)
{
    // The page shows names as a UTF-8 console does; the stored name is applicable, and so printable ASCII.
    writeLine(report, ReportLine::sameStoredName,
              {shownList(entryNames, count, ConsoleCharset::utf8), plain(storedName)});
}

void reportSameName(SameNameKind kind, const char* const* entryNames, std::size_t count, const char* storedName,
                    Report* report)
{
    const Filling names = shownList(entryNames, count, ConsoleCharset::utf8);
    switch (kind) {
    case SameNameKind::caseDiffers:
        reportSameStoredName(entryNames, count, storedName, report);
        return;
    case SameNameKind::copies:
        // Two copies are both, and either of them will do; more are all, and any one of them.
        writeLine(report, ReportLine::copiesOfOneCapsule,
                  {names, plain(count == 2 ? "both" : "all"), plain(storedName),
                   plain(count == 2 ? "either" : "any one")});
        return;
    case SameNameKind::otherBytes:
        writeLine(report, ReportLine::sameStoredNameOtherBytes, {names, plain(storedName)});
        return;
    }
}

void reportCopy(CopyOutcome outcome, const char* entryName, const char* storedName, const char* nameOnStick,
                std::uint64_t size, Report* report)
{
    const Filling entry = shownName(entryName, ConsoleCharset::utf8);
    const Filling stored = plain(storedName);
    switch (outcome) {
    case CopyOutcome::written:
        writeLine(report, ReportLine::copyWritten, {stored, entry});
        return;
    case CopyOutcome::takenByFile:
        writeLine(report, ReportLine::copyTakenByFile, {entry, shownName(nameOnStick, ConsoleCharset::utf8)});
        return;
    case CopyOutcome::takenByFolder:
        writeLine(report, ReportLine::copyTakenByFolder, {entry, shownName(nameOnStick, ConsoleCharset::utf8)});
        return;
    case CopyOutcome::noRoom:
        writeLine(report, ReportLine::copyNoRoom, {entry, stored, plain(formatSize(size).text)});
        return;
    case CopyOutcome::failed:
        writeLine(report, ReportLine::copyFailed, {entry, stored});
        return;
    }
}

void reportCopyRefused(CopyRefusal refusal, Report* report)
{
    writeLine(report, refusal == CopyRefusal::notAllowed ? ReportLine::copyNotAllowed : ReportLine::copyNotChosen);
}

void reportCopySummary(const char* folderName, unsigned written, unsigned refused, Report* report)
{
    const CountText files = formatCount(written, "file");
    const CountText refusals = formatCount(refused, "");
    if (folderName[0] == '\0')
        writeLine(report, ReportLine::copySummaryInChosenFolder, {plain(files.text), plain(refusals.text)});
    else
        writeLine(report, ReportLine::copySummary,
                  {shownName(folderName, ConsoleCharset::utf8), plain(files.text), plain(refusals.text)});
}

void reportZipProblem(ZipProblem problem, const char* zipName, Report* report)
{
    const Filling zip = shownName(zipName, ConsoleCharset::utf8);
    switch (problem) {
    case ZipProblem::notReadable:
        writeLine(report, ReportLine::zipNotReadable, {zip});
        return;
    case ZipProblem::noCapsule:
        writeLine(report, ReportLine::zipNoCapsule, {zip});
        return;
    case ZipProblem::cannotUnpack:
        writeLine(report, ReportLine::zipCannotUnpack, {zip});
        return;
    }
}

void reportZipEntryProblem(ZipEntryProblem problem, const char* entryName, unsigned methodCode, Report* report)
{
    const Filling entry = shownName(entryName, ConsoleCharset::utf8);
    switch (problem) {
    case ZipEntryProblem::encrypted:
        writeLine(report, ReportLine::zipEntryEncrypted, {entry});
        return;
    case ZipEntryProblem::method:
        writeLine(report, ReportLine::zipEntryMethod, {entry, plain(formatCount(methodCode, "").text)});
        return;
    case ZipEntryProblem::damaged:
        writeLine(report, ReportLine::zipEntryDamaged, {entry});
        return;
    }
}
