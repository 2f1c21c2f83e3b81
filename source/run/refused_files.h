// The second turn of refused files: the table of files refused a name that another file bore, and their retakes.
#pragma once

#include "name_giving.h"

#include <cstddef>

// The files refused their stored name because another file bore it, each taken up again where that file is renamed
// away later in the run, so that one run finishes the folder whatever the listing order, a chain of any length
// included. The table is made at the first refusal, and a folder without refusals costs nothing.
struct RefusedFile;

struct RefusedFiles {
    bool made;  // whether the table was made, even where that failed
    RefusedFile* files;
    std::size_t capacity;
    std::size_t count;
    char* names;
    std::size_t namesCapacity;
    std::size_t namesLength;
};

// Keeps what came of the turn of the file listed as entryName in folder: a refusal for a later try, a rename as the
// freeing of the old name, which a refused file may have been waiting for.
void noteTurn(RefusedFiles* refused, const char* folder, const char* entryName, ListedAs listedAs, const Turn& turn);

// Takes up once more each refused file whose stored name another file has given up since, for as long as there is
// one: a file taken up again either gets its name, which may free the name of another, or is refused anew and stays
// where it is, so the run ends whatever the folder holds, a chain finished from its free end back to its start.
void retakeFreedNames(RefusedFiles* refused, const char* folder, bool folderLocked);

// Gives back the table's memory.
void freeRefusedFiles(RefusedFiles* refused);
