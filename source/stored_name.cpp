// Judging a name read from an image before it is given to a file, and showing names safely on the console.
#include "stored_name.h"

#include <cstring>

namespace {

bool isControlByte(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// Characters that Windows refuses in a file name, besides the control bytes; the separators and the colon
// among them would also move the file out of its folder or into a stream.
bool isForbiddenCharacter(unsigned char c)
{
    return std::strchr("\\/:<>\"|?*", c) != nullptr && c != '\0';
}

char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Windows opens a device, not a file, for these names whatever extension follows them.
bool isReservedDeviceName(const char* name)
{
    std::size_t baseLength = std::strcspn(name, ".");
    while (baseLength > 0 && name[baseLength - 1] == ' ')
        --baseLength;
    char base[5] = {};
    if (baseLength < 3 || baseLength > 4)
        return false;
    for (std::size_t i = 0; i < baseLength; ++i)
        base[i] = upperAscii(name[i]);
    if (baseLength == 3)
        return std::strcmp(base, "CON") == 0 || std::strcmp(base, "PRN") == 0 || std::strcmp(base, "AUX") == 0 ||
               std::strcmp(base, "NUL") == 0;
    const bool numbered = std::strncmp(base, "COM", 3) == 0 || std::strncmp(base, "LPT", 3) == 0;
    return numbered && base[3] >= '1' && base[3] <= '9';
}

}  // namespace

bool isApplicableName(const char* name)
{
    const std::size_t length = std::strlen(name);
    if (length == 0 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (isControlByte(c) || isForbiddenCharacter(c))
            return false;
    }
    // Windows drops a trailing dot or space silently, and the file would end up with another name than the one shown.
    const char last = name[length - 1];
    if (last == '.' || last == ' ')
        return false;
    return !isReservedDeviceName(name);
}

void formatForConsole(const char* name, char* out, std::size_t capacity)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    if (capacity == 0)
        return;
    std::size_t used = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (isControlByte(c)) {
            if (used + 4 >= capacity)
                break;
            out[used++] = '\\';
            out[used++] = 'x';
            out[used++] = hexDigits[c >> 4];
            out[used++] = hexDigits[c & 0x0F];
        } else {
            if (used + 1 >= capacity)
                break;
            out[used++] = static_cast<char>(c);
        }
    }
    out[used] = '\0';
}
