// Writes the line of each kind the core has, said of sample names, one "kind<TAB>line" row each in the core's order,
// without the newlines that end it; a kind that no sample says has its name alone.
#include "file_report.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// One way to make the core say a line, with the names the lines file shows: X.CAP for the file, N for its stored
// name, and x.cap storing X.CAP for a change of case only.
using Sample = void (*)(Report*);

const Sample samples[] = {
    [](Report* r) { reportLoadFailure(LoadStatus::openFailed, r); },
    [](Report* r) { reportLoadFailure(LoadStatus::readFailed, r); },
    [](Report* r) {
        ImageLayout layout{};
        layout.nameFieldFound = true;
        reportScan(layout, r);
    },
    [](Report* r) {
        ImageLayout layout{};
        layout.guidFound = true;
        reportScan(layout, r);
    },
    [](Report* r) { reportNotOpened(OpenFailure::other, "X.CAP", ConsoleCharset::utf8, r); },
    [](Report* r) { reportNotOpened(OpenFailure::inUse, "X.CAP", ConsoleCharset::utf8, r); },
    [](Report* r) { reportNotOpened(OpenFailure::notRegularFile, "X.CAP", ConsoleCharset::utf8, r); },
    [](Report* r) { reportNotOpened(OpenFailure::noPermission, "X.CAP", ConsoleCharset::utf8, r); },
    [](Report* r) { reportNotOpened(OpenFailure::pathTooLong, "X.CAP", ConsoleCharset::utf8, r); },
    [](Report* r) { reportNotReadWhole("X.CAP", ConsoleCharset::utf8, r); },
    [](Report* r) { reportNoStoredName("X.CAP", ConsoleCharset::utf8, r); },
    [](Report* r) { reportStoredName("X.CAP", ConsoleCharset::utf8, "N", r); },
    [](Report* r) { reportOutcome(NameOutcome::renamed, "X.CAP", ConsoleCharset::utf8, "N", r); },
    [](Report* r) { reportOutcome(NameOutcome::notApplicable, "X.CAP", ConsoleCharset::utf8, "N", r); },
    [](Report* r) { reportOutcome(NameOutcome::programOrSettings, "X.CAP", ConsoleCharset::utf8, "N", r); },
    [](Report* r) { reportOutcome(NameOutcome::notCapsuleStoredName, "X.CAP", ConsoleCharset::utf8, "N", r); },
    [](Report* r) { reportOutcome(NameOutcome::pathTooLong, "X.CAP", ConsoleCharset::utf8, "N", r); },
    [](Report* r) { reportOutcome(NameOutcome::targetExists, "X.CAP", ConsoleCharset::utf8, "N", r); },
    [](Report* r) { reportOutcome(NameOutcome::targetEmpty, "X.CAP", ConsoleCharset::utf8, "N", r); },
    [](Report* r) { reportOutcome(NameOutcome::temporaryPathTooLong, "x.cap", ConsoleCharset::utf8, "X.CAP", r); },
    [](Report* r) { reportOutcome(NameOutcome::failed, "X.CAP", ConsoleCharset::utf8, "N", r); },
    [](Report* r) { reportOutcome(NameOutcome::gone, "X.CAP", ConsoleCharset::utf8, "N", r); },
    [](Report* r) {
        const RenameFault fault{RenameRefusal::noRoom, ""};
        reportOutcome(NameOutcome::failed, "X.CAP", ConsoleCharset::utf8, "N", r, &fault);
    },
    [](Report* r) {
        const RenameFault fault{RenameRefusal::other, "Input/output error"};
        reportOutcome(NameOutcome::failed, "X.CAP", ConsoleCharset::utf8, "N", r, &fault);
    },
    [](Report* r) {
        const RenameFault fault{RenameRefusal::noRoom, ""};
        reportOutcome(NameOutcome::leftTemporaryName, "x.cap", ConsoleCharset::utf8, "X.CAP", r, &fault);
    },
    [](Report* r) {
        const RenameFault fault{RenameRefusal::other, "Input/output error"};
        reportOutcome(NameOutcome::leftTemporaryName, "x.cap", ConsoleCharset::utf8, "X.CAP", r, &fault);
    },
    [](Report* r) { reportGoneBeforeOpen("X.CAP", ConsoleCharset::utf8, r); },
    [](Report* r) { reportOutcome(NameOutcome::leftTemporaryName, "x.cap", ConsoleCharset::utf8, "X.CAP", r); },
    [](Report* r) { reportOtherCopyAtWork(r); },
    [](Report* r) { reportOutcome(NameOutcome::link, "X.CAP", ConsoleCharset::utf8, "", r); },
    [](Report* r) { reportOutcome(NameOutcome::changedToLink, "X.CAP", ConsoleCharset::utf8, "N", r); },
    [](Report* r) { reportOutcome(NameOutcome::changedToOtherFile, "X.CAP", ConsoleCharset::utf8, "N", r); },
    [](Report* r) { reportOutcome(NameOutcome::changedToNothing, "X.CAP", ConsoleCharset::utf8, "N", r); },
    [](Report* r) { reportNotCapsuleName(r); },
    [](Report* r) {
        const char* names[] = {"X.CAP", "x.cap"};
        reportSameStoredName(names, 2, "N", r);
    },
    [](Report* r) { reportCopy(CopyOutcome::written, "X.CAP", "N", "", 1, r); },
    [](Report* r) { reportCopy(CopyOutcome::takenByFile, "X.CAP", "N", "n", 1, r); },
    [](Report* r) { reportCopy(CopyOutcome::takenByFolder, "X.CAP", "N", "n", 1, r); },
    [](Report* r) { reportCopy(CopyOutcome::noRoom, "X.CAP", "N", "", 16 << 20, r); },
    [](Report* r) { reportCopy(CopyOutcome::failed, "X.CAP", "N", "", 1, r); },
    [](Report* r) { reportCopyRefused(CopyRefusal::notAllowed, r); },
    [](Report* r) { reportCopyRefused(CopyRefusal::notChosen, r); },
    [](Report* r) { reportCopySummary("STICK", 2, 1, r); },
    [](Report* r) { reportCopySummary("", 1, 0, r); },
    [](Report* r) { reportZipProblem(ZipProblem::notReadable, "X.zip", r); },
    [](Report* r) { reportZipProblem(ZipProblem::noCapsule, "X.zip", r); },
    [](Report* r) { reportZipProblem(ZipProblem::cannotUnpack, "X.zip", r); },
    [](Report* r) { reportZipEntryProblem(ZipEntryProblem::encrypted, "X.CAP", 0, r); },
    [](Report* r) { reportZipEntryProblem(ZipEntryProblem::method, "X.CAP", 12, r); },
    [](Report* r) { reportZipEntryProblem(ZipEntryProblem::damaged, "X.CAP", 0, r); },
    [](Report* r) { reportStoredName("X.CAP", ConsoleCharset::utf8, "N.exe", r); },
    [](Report* r) {
        const unsigned char header[] = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};
        ImageLayout layout{};
        layout.guidFound = true;
        layout.nameFieldFound = true;
        reportCapImage("._X.CAP", ConsoleCharset::utf8, LoadStatus::loaded, layout, lookAtStart(header, 8), 1, r);
    },
    [](Report* r) {
        ImageLayout layout{};
        layout.guidFound = true;
        reportCapImage("X.CAP", ConsoleCharset::utf8, LoadStatus::loaded, layout, lookAtStart(nullptr, 0), 1, r);
    },
    [](Report* r) {
        const char* names[] = {"X.CAP", "x.cap"};
        reportSameName(SameNameKind::copies, names, 2, "N", r);
    },
    [](Report* r) {
        const char* names[] = {"X.CAP", "x.cap"};
        reportSameName(SameNameKind::otherBytes, names, 2, "N", r);
    },
};

// Each kind's line as a sample first said it, empty where none did.
std::string said[reportLineKindCount];

}  // namespace

int main()
{
    int status = 0;
    for (const Sample sample : samples) {
        Report report;
        startReport(&report);
        sample(&report);
        // The lines that are not empty are the report's kinds, in order.
        std::vector<std::string> lines;
        std::string line;
        for (const char c : std::string(report.text) + "\n") {
            if (c != '\n') {
                line += c;
            } else if (!line.empty()) {
                lines.push_back(line);
                line.clear();
            }
        }
        if (lines.size() != report.lineCount) {
            std::fprintf(stderr, "a sample says %zu lines but marks %zu kinds: %s\n", lines.size(), report.lineCount,
                         report.text);
            status = 1;
            continue;
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string& first = said[static_cast<std::size_t>(report.lines[i])];
            if (first.empty())
                first = lines[i];
        }
    }
    for (const ReportLine kind : reportLineKinds) {
        const std::string& line = said[static_cast<std::size_t>(kind)];
        if (line.empty())
            std::printf("%s\n", reportLineName(kind));
        else
            std::printf("%s\t%s\n", reportLineName(kind), line.c_str());
    }
    return status;
}
