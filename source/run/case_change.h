// A change of case only: the rename through a temporary name that every system tells apart.
#pragma once

#include "file_report.h"

// Gives the file at oldPath in folder the name newName at newPath, which differs from its old name in the case of
// letters alone; the file had nameCount names when it was read, and folderLocked says whether this copy holds the
// folder's lock. The temporary name is newName with temporaryNameEnding: it does not end in .CAP, so the listing of
// capsules never takes it up, and a file left with it tells what it is and what it was to be called. Where the
// outcome is failed or leftTemporaryName for a rename that the system refused, *fault, where given, says why.
NameOutcome renameCaseOnly(const char* folder, const char* oldPath, const char* newPath, const char* newName,
                           unsigned nameCount, bool folderLocked, RenameFault* fault = nullptr);
