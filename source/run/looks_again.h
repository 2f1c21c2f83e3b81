// The second looks of a rename: at a file under two names, at a refusal before it is said, at an empty file in the way.
#pragma once

#include "file_report.h"
#include "platform.h"

// What a look at a file's second name came to: the file renamed where the old name was removed, gone where nothing
// bore the old one any more, failed where the removal was refused, and notSecondName where the two names are not
// one file.
NameOutcome secondNameOutcome(SecondNameStatus status, NameOutcome notSecondName);

// A file under both names is a move that was cut off between its two steps; finishing it loses nothing, since the
// bytes stay under the stored name. Finishes it where oldPath and newPath are such a pair and says what came of it,
// as removeSecondName does; a file that had one name (nameCount) when it was read is no such pair (notSecondName),
// and is spared the look, which costs a few calls a file.
SecondNameStatus finishCutOffMove(const char* oldPath, const char* newPath, unsigned nameCount);

// Looks again at a rename that was refused, before the refusal is said: another copy of the tool (on another
// computer, or one that got no lock) may have moved the file meanwhile, or be halfway through moving it onto that
// very name, and a line that blamed the file in the way would then be false. The refusal stands when neither is so.
NameOutcome lookAgain(const char* oldPath, const char* newPath, NameOutcome refusal);

// Judges an empty file that bears newPath, in the way of the rename of oldPath: emptyOutcome where it is no
// capsule, which tells the user to delete it, and takenOutcome where it is a file like any other. Where this copy
// holds the folder's lock, no other copy on this computer is at work, and the file is what it seems. Without the
// lock, it may be the placeholder that another copy has just made and is about to rename the capsule over, so it
// is called empty only where it is still empty and unchanged after a pause; otherwise what is found then is said.
// A rename tried once more that the system refuses sets *fault, where given.
NameOutcome judgeEmptyFileInTheWay(const char* oldPath, const char* newPath, NameOutcome emptyOutcome,
                                   NameOutcome takenOutcome, bool folderLocked, RenameFault* fault = nullptr);

// Whether the empty file at path, read without the folder's lock, is still empty and unchanged after the same pause
// as the look at an empty file in the way: another copy at work may have made it as its placeholder, about to
// rename a capsule over it. False where it changed, went, or cannot be looked at.
bool staysEmptyAfterPause(const char* path);
