// One listed file's turn: its scan, what is said of it, and the giving of its stored name.
#pragma once

#include "file_report.h"

// How a file came to be taken up: listed as a capsule, or as what a change of case cut off halfway left under its
// temporary name.
enum class ListedAs : unsigned char { capsule, leftover };

// What came of one file's turn.
struct Turn {
    bool nameGiven;       // whether its stored name was read and given, whatever came of that; a file with the
                          // temporary ending that stores another name is no leftover, and nothing is said of it
    NameOutcome outcome;  // what came of giving the name, where it was given
    char storedName[storedNameCapacity];  // the name given, where it was
};

// Whether the file of turn now bears its stored name.
bool isRenamed(const Turn& turn);

// Takes up the file listed as entryName in folder, openable by that name where openable says so: scans it, says
// what the scan found and gives it its stored name, which is said before the rename and what came of it after;
// folderLocked says whether this copy holds the folder's lock.
Turn takeUpListedFile(const char* folder, const char* entryName, ListedAs listedAs, bool openable, bool folderLocked);
