// Why the system refused a rename, in the core's terms: the platform tells it, and the report says it.
#pragma once

#include <cstddef>

// The refusals the tool tells apart: the folder or its drive is read-only, this user may not change the folder,
// the drive is full, another program has the file open; other is any other, told in the system's own words.
enum class RenameRefusal { other, readOnly, noPermission, noRoom, inUse };

// Room for the system's own words for a refusal, in UTF-8.
constexpr std::size_t systemWordsCapacity = 256;

// What the system said of a rename that failed: the refusal, and for other its own message, without the stop at
// its end; empty where it gave none.
struct RenameFault {
    RenameRefusal refusal;
    char systemWords[systemWordsCapacity];
};
