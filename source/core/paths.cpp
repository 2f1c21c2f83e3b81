// Pure helpers for the names and paths of the rename run.
#include "paths.h"

#include <cstdio>
#include <cstring>

void cutToFolder(char* path, char separator)
{
    for (std::size_t i = std::strlen(path); i > 0; --i) {
        if (path[i] == separator) {
            path[i] = '\0';
            return;
        }
    }
}

bool joinPath(char* out, std::size_t capacity, const char* folder, char separator, const char* name)
{
    // A cut path would name another file than the one meant, so a path that does not fit is refused whole.
    const int length = std::snprintf(out, capacity, "%s%c%s", folder, separator, name);
    if (length < 0 || static_cast<std::size_t>(length) >= capacity) {
        if (capacity > 0)
            out[0] = '\0';
        return false;
    }
    return true;
}

namespace {

// Whether name ends in ending, which is written in upper case, with the case of ASCII letters ignored.
bool endsInAnyCase(const char* name, const char* ending)
{
    const std::size_t endingLength = std::strlen(ending);
    const std::size_t length = std::strlen(name);
    if (length < endingLength)
        return false;
    const char* tail = name + length - endingLength;
    for (std::size_t i = 0; i < endingLength; ++i) {
        if (upperAscii(tail[i]) != ending[i])
            return false;
    }
    return true;
}

}  // namespace

bool hasCapExtension(const char* name)
{
    return endsInAnyCase(name, ".CAP");
}

bool hasZipExtension(const char* name)
{
    return endsInAnyCase(name, ".ZIP");
}

bool cutTemporaryEnding(const char* name, char base[pathCapacity])
{
    const std::size_t length = std::strlen(name);
    const std::size_t endingLength = sizeof temporaryNameEnding - 1;
    if (length <= endingLength || length - endingLength >= pathCapacity ||
        std::strcmp(name + length - endingLength, temporaryNameEnding) != 0)
        return false;
    std::memcpy(base, name, length - endingLength);
    base[length - endingLength] = '\0';
    return hasCapExtension(base);
}

char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool differOnlyInCase(const char* a, const char* b)
{
    bool differ = false;
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (upperAscii(*a) != upperAscii(*b))
            return false;
        differ = differ || *a != *b;
    }
    return differ && *a == *b;
}
