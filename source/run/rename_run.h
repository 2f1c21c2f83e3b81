// The steps of the rename run that main strings together.
#pragma once

#include "platform.h"

// Finds the folder that holds the executable; false when the executable's path cannot be had whole.
bool findOwnFolder(char folder[pathCapacity]);

// Prints the banner that opens every run.
void printBanner();

// Keeps the other copies of the tool on this machine out of folder while this one works there, first waiting for
// one that is at work there already, which it says once; the lock to let go of, or null where none can be had.
FolderLock* keepOtherCopiesOut(const char* folder);

// Scans and renames every capsule in folder, reporting each on standard output; folderLocked says whether this copy
// holds the folder's lock, without which another copy may be at work there. Returns how many capsule entries were
// taken up, so 0 when the folder holds none or cannot be listed.
int renameCapsulesIn(const char* folder, bool folderLocked);

// Says that no capsule was found, in the words of a file that cannot be opened, as the reader does.
void sayNoCapsuleFound();
