// One listed file's turn: its scan, what is said of it, and the giving of its stored name.
#include "name_giving.h"

#include "capsule_reader.h"
#include "case_change.h"
#include "looks_again.h"
#include "paths.h"
#include "platform.h"

#include <cstring>

namespace {

// Writes what was gathered for a file and starts the report afresh.
void sayReport(Report* report)
{
    writeConsoleText(report->text);
    startReport(report);
}

// Whether the report holds a line of that kind.
bool saysLine(const Report& report, ReportLine line)
{
    for (std::size_t i = 0; i < report.lineCount; ++i)
        if (report.lines[i] == line)
            return true;
    return false;
}

// Gives the file listed as entryName in folder, read as scan says (its name count and identity), its stored name
// newName; folderLocked says whether this copy holds the folder's lock, and *fault is set to why the system refused
// a rename where the outcome is failed.
NameOutcome applyStoredName(const char* folder, const char* entryName, const char* newName, const CapScanResult& scan,
                            bool folderLocked, RenameFault* fault)
{
    NameOutcome refused = NameOutcome::notApplicable;
    if (isRefusedName(newName, &refused))
        return refused;
    char oldPath[pathCapacity];
    char newPath[pathCapacity];
    if (!joinPath(oldPath, sizeof oldPath, folder, pathSeparator, entryName) ||
        !joinPath(newPath, sizeof newPath, folder, pathSeparator, newName) || !isWithinPathLimit(newPath))
        return NameOutcome::pathTooLong;
    // A file that already bears its stored name has nothing to change; some platforms would refuse the
    // no-replace rename onto itself.
    if (std::strcmp(entryName, newName) == 0)
        return NameOutcome::renamed;
    if (differOnlyInCase(entryName, newName))
        return renameCaseOnly(folder, oldPath, newPath, newName, scan.nameCount, folderLocked, fault);
    // Looked at before the move, since Windows reports a move onto the file's own second name as done.
    const SecondNameStatus cutOff = finishCutOffMove(oldPath, newPath, scan.nameCount);
    if (cutOff != SecondNameStatus::notSecondName)
        return secondNameOutcome(cutOff, NameOutcome::failed);
    switch (renameNoReplace(oldPath, newPath, fault)) {
    case RenameStatus::renamed:
        return NameOutcome::renamed;
    case RenameStatus::targetExists:
        // An empty file holds no capsule: most likely a cut-off run made it as the placeholder of the name.
        if (isEmptyFile(newPath))
            return judgeEmptyFileInTheWay(oldPath, newPath, NameOutcome::targetEmpty, NameOutcome::targetExists,
                                          folderLocked, fault);
        return lookAgain(oldPath, newPath, NameOutcome::targetExists);
    case RenameStatus::sourceGone:
        return NameOutcome::gone;
    case RenameStatus::failed:
        // A program that swaps files may have put another file, a FIFO say, under the old name just before the
        // rename: the file that was read is then gone from that name, and was not refused.
        switch (whatNameBears(oldPath, scan.identity)) {
        case NameBears::otherFile:
        case NameBears::link:
        case NameBears::nothing:
            return NameOutcome::gone;
        case NameBears::sameFile:
        case NameBears::unknown:
            break;
        }
        break;
    }
    return lookAgain(oldPath, newPath, NameOutcome::failed);
}

// Whether the new name of a file said to be renamed bears the very file that was read: a program that swaps the
// entry for another file (a link to a FIFO, say) between the read and the rename has had that file renamed instead,
// and the notice would then send the user to copy the wrong file. Where the new name cannot be looked at, the
// rename stands as the system reported it.
NameOutcome confirmRenamed(const char* folder, const CapScanResult& scan)
{
    char newPath[pathCapacity];
    if (!joinPath(newPath, sizeof newPath, folder, pathSeparator, scan.name))
        return NameOutcome::renamed;
    switch (whatNameBears(newPath, scan.identity)) {
    case NameBears::sameFile:
    case NameBears::unknown:
        return NameOutcome::renamed;
    case NameBears::link:
        return NameOutcome::changedToLink;
    case NameBears::otherFile:
        return NameOutcome::changedToOtherFile;
    case NameBears::nothing:
        return NameOutcome::changedToNothing;
    }
    // What this switch does not name confirms nothing: the user is sent to look at the folder.
    return NameOutcome::changedToOtherFile;
}

// Says what the image stored and gives the file that name.
Turn giveStoredName(const char* folder, const char* entryName, const CapScanResult& scan, Report* report,
                    bool folderLocked)
{
    // The "===>" line goes out before the rename, so that it stands on the console whatever the rename does.
    reportStoredName(entryName, consoleCharset(), scan.name, report);
    sayReport(report);
    RenameFault fault{};
    Turn turn{true, applyStoredName(folder, entryName, scan.name, scan, folderLocked, &fault), {}};
    if (turn.outcome == NameOutcome::renamed)
        turn.outcome = confirmRenamed(folder, scan);
    reportOutcome(turn.outcome, entryName, consoleCharset(), scan.name, report, &fault);
    sayReport(report);
    std::memcpy(turn.storedName, scan.name, storedNameCapacity);
    return turn;
}

// The full path of a listed entry, when it can be opened by it at all.
bool entryPath(const char* folder, const char* entryName, bool openable, char path[pathCapacity])
{
    return openable && joinPath(path, pathCapacity, folder, pathSeparator, entryName) && isWithinPathLimit(path);
}

// After the reader's lines for a file that found no stored name, the line that names the file and says why, unless
// the reader's own lines named it already (an empty file, macOS's data).
void sayWhyUnnamed(const CapScanResult& scan, const char* entryName, const char* path, Report* report)
{
    const bool named = saysLine(*report, ReportLine::emptyFile) || saysLine(*report, ReportLine::appleDouble);
    sayReport(report);
    switch (scan.status) {
    case CapScanStatus::openFailed:
        // Another copy of the tool that takes another lock, or another program, may have moved the file since the
        // listing: that is said, so that its work does not read as a fault of the file.
        if (isNameGone(path))
            reportGoneBeforeOpen(entryName, consoleCharset(), report);
        else
            reportNotOpened(scan.whyNotOpened, entryName, consoleCharset(), report);
        break;
    case CapScanStatus::link:
        // A link is no capsule file of this folder: the reader has said that it is not opened, and this says why.
        reportOutcome(NameOutcome::link, entryName, consoleCharset(), "", report);
        break;
    case CapScanStatus::readFailed:
        reportNotReadWhole(entryName, consoleCharset(), report);
        break;
    case CapScanStatus::biosTagNotFound:
        if (!named)
            reportNoStoredName(entryName, consoleCharset(), report);
        break;
    case CapScanStatus::macOSData:
    case CapScanStatus::nameFound:
        break;
    }
    sayReport(report);
}

// A capsule's turn: the reader's lines go out as it reads.
Turn takeUpCapsule(const char* folder, const char* entryName, bool openable, bool folderLocked)
{
    char path[pathCapacity];
    if (!entryPath(folder, entryName, openable, path)) {
        Report failure;
        startReport(&failure);
        reportLoadFailure(LoadStatus::openFailed, &failure);
        // A listed name with no exact form to open it by is not opened at all; one that is, its path is too long.
        reportNotOpened(openable ? OpenFailure::pathTooLong : OpenFailure::other, entryName, consoleCharset(),
                        &failure);
        sayReport(&failure);
        return Turn{};
    }
    Report report;
    startReport(&report);
    CapScanResult scan = reportCapFile(path, &report);
    // Without the folder's lock an empty file may be another copy's placeholder, about to bear a capsule: it is
    // called empty only where it stays so, and read afresh otherwise, so that what it holds then is said.
    if (!folderLocked && saysLine(report, ReportLine::emptyFile) && !staysEmptyAfterPause(path)) {
        startReport(&report);
        scan = reportCapFile(path, &report);
    }
    if (scan.status == CapScanStatus::nameFound)
        return giveStoredName(folder, entryName, scan, &report, folderLocked);
    sayWhyUnnamed(scan, entryName, path, &report);
    return Turn{};
}

// A leftover's turn: it is the tool's own only where it stores the name before its temporary ending, and any other
// file with that ending is not the tool's, so nothing is said of it before that is known.
Turn takeUpLeftover(const char* folder, const char* entryName, bool openable, bool folderLocked)
{
    char base[pathCapacity];
    char path[pathCapacity];
    if (!cutTemporaryEnding(entryName, base) || !entryPath(folder, entryName, openable, path))
        return Turn{};
    Report report;
    startReport(&report);
    const CapScanResult scan = reportCapFile(path, &report);
    if (scan.status != CapScanStatus::nameFound || std::strcmp(scan.name, base) != 0)
        return Turn{};
    return giveStoredName(folder, entryName, scan, &report, folderLocked);
}

}  // namespace

bool isRenamed(const Turn& turn)
{
    return turn.nameGiven && turn.outcome == NameOutcome::renamed;
}

Turn takeUpListedFile(const char* folder, const char* entryName, ListedAs listedAs, bool openable, bool folderLocked)
{
    return listedAs == ListedAs::leftover ? takeUpLeftover(folder, entryName, openable, folderLocked)
                                          : takeUpCapsule(folder, entryName, openable, folderLocked);
}
