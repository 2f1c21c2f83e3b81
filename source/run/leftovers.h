// Finishing what cut-off runs left: the files under the temporary name of a change of case, before the capsules.
#pragma once

#include "refused_files.h"

// The names that files left by cut-off runs were given before the capsules were listed. Each cut-off run leaves at
// most one such file, so a few suffice; a further one is merely taken up once more as a capsule.
constexpr int finishedNameCapacity = 8;

struct FinishedNames {
    char names[finishedNameCapacity][storedNameCapacity];
    int count;
};

// Takes up the files that cut-off runs left under a temporary name in folder, from a listing of their own made
// before any capsule is renamed, so that no temporary name this run makes is ever taken up by it; notes the names
// they were given in finished and what came of each in refused. How many were taken up.
int finishLeftoversIn(const char* folder, FinishedNames* finished, RefusedFiles* refused, bool folderLocked);

// Whether name is one that a leftover was given; it is then struck off, since the file comes up only once.
bool strikeFinishedName(FinishedNames* finished, const char* name);
