// The second looks of a rename: at a file under two names, at a refusal before it is said, at an empty file in the way.
#include "looks_again.h"

NameOutcome secondNameOutcome(SecondNameStatus status, NameOutcome notSecondName)
{
    switch (status) {
    case SecondNameStatus::removed:
        return NameOutcome::renamed;
    case SecondNameStatus::oldGone:
        return NameOutcome::gone;
    case SecondNameStatus::failed:
        return NameOutcome::failed;
    case SecondNameStatus::notSecondName:
        break;
    }
    return notSecondName;
}

SecondNameStatus finishCutOffMove(const char* oldPath, const char* newPath, unsigned nameCount)
{
    return nameCount < 2 ? SecondNameStatus::notSecondName : removeSecondName(oldPath, newPath);
}

NameOutcome lookAgain(const char* oldPath, const char* newPath, NameOutcome refusal)
{
    return secondNameOutcome(removeSecondName(oldPath, newPath), refusal);
}

namespace {

// How long a copy without the folder's lock waits before it calls a file in the way empty: another copy at work
// makes its placeholder there and renames the capsule over it a moment later, far sooner than this.
constexpr unsigned placeholderPauseMilliseconds = 2000;

bool isStillEmpty(bool known, const FileState& before, const FileState& after)
{
    return known && before.size == 0 && after.size == 0 && after.changeTime == before.changeTime;
}

}  // namespace

bool staysEmptyAfterPause(const char* path)
{
    FileState before{};
    const bool known = readFileState(path, &before);
    pauseFor(placeholderPauseMilliseconds);
    FileState after{};
    return readFileState(path, &after) && isStillEmpty(known, before, after);
}

NameOutcome judgeEmptyFileInTheWay(const char* oldPath, const char* newPath, NameOutcome emptyOutcome,
                                   NameOutcome takenOutcome, bool folderLocked, RenameFault* fault)
{
    if (folderLocked)
        return lookAgain(oldPath, newPath, emptyOutcome);
    FileState before{};
    const bool known = readFileState(newPath, &before);
    pauseFor(placeholderPauseMilliseconds);
    const NameOutcome looked = lookAgain(oldPath, newPath, takenOutcome);
    if (looked != takenOutcome)
        return looked;
    FileState after{};
    if (readFileState(newPath, &after))
        return isStillEmpty(known, before, after) ? emptyOutcome : takenOutcome;
    // The file in the way went meanwhile, as another copy's placeholder does when its rename fails: the rename is
    // tried once more, and an empty file in the way then is called a file like any other.
    switch (renameNoReplace(oldPath, newPath, fault)) {
    case RenameStatus::renamed:
        return NameOutcome::renamed;
    case RenameStatus::sourceGone:
        return NameOutcome::gone;
    case RenameStatus::targetExists:
        return lookAgain(oldPath, newPath, takenOutcome);
    case RenameStatus::failed:
        break;
    }
    return lookAgain(oldPath, newPath, NameOutcome::failed);
}
