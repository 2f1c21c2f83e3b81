// Judging a name read from an image before it is given to a file, and showing names safely on the console.
#include "stored_name.h"

#include "paths.h"
#include "unicode_text.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <initializer_list>

namespace {

bool isPrintableAscii(unsigned char c)
{
    return c >= 0x20 && c <= 0x7E;
}

// The C0 controls, DEL and the C1 controls: the code points a terminal may act on rather than show.
bool isControlCharacter(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Characters that Windows refuses in a file name, besides the controls; the separators and the colon
// among them would also move the file out of its folder or into a stream.
bool isForbiddenCharacter(unsigned char c)
{
    return std::strchr("\\/:<>\"|?*", c) != nullptr && c != '\0';
}

// Windows opens a device, not a file, for these names whatever extension follows them; the console's own two
// (CONIN$, CONOUT$) among them.
bool isReservedDeviceName(const char* name)
{
    std::size_t baseLength = std::strcspn(name, ".");
    while (baseLength > 0 && name[baseLength - 1] == ' ')
        --baseLength;
    char base[8] = {};
    if (baseLength < 3 || baseLength >= sizeof base)
        return false;
    for (std::size_t i = 0; i < baseLength; ++i)
        base[i] = upperAscii(name[i]);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (std::strcmp(base, device) == 0)
            return true;
    const bool numbered = std::strncmp(base, "COM", 3) == 0 || std::strncmp(base, "LPT", 3) == 0;
    return baseLength == 4 && numbered && base[3] >= '0' && base[3] <= '9';
}

// The last extensions of files that Windows runs (programs, scripts, installers, control panel items), loads into
// a program that starts from the same folder (libraries, drivers, controls), follows (shortcuts) or reads as
// settings (of a folder, a drive or the registry); a capsule that takes such a name becomes that file. Lower case.
constexpr const char* programOrSettingsExtensions[] = {
    "exe", "com", "bat", "cmd", "ps1", "psm1", "psd1", "ps1xml", "vbs", "vbe", "js", "jse", "wsf", "wsh",
    "wsc", "sct", "hta", "msi", "msp", "mst", "msc", "appx", "msix", "appref-ms", "scr", "pif", "cpl", "dll",
    "sys", "drv", "ocx", "lnk", "url", "scf", "library-ms", "inf", "ini", "reg", "jar", "chm", "hlp",
};

// Whether the last extension of name is known, in any case.
bool hasLastExtension(const char* name, const char* known)
{
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr)
        return false;
    const char* extension = dot + 1;
    const std::size_t length = std::strlen(extension);
    if (std::strlen(known) != length)
        return false;
    std::size_t i = 0;
    while (i < length && upperAscii(extension[i]) == upperAscii(known[i]))
        ++i;
    return i == length;
}

bool hasProgramOrSettingsExtension(const char* name)
{
    return std::any_of(std::begin(programOrSettingsExtensions), std::end(programOrSettingsExtensions),
                       [name](const char* known) { return hasLastExtension(name, known); });
}

// A capsule's name: its last extension is CAP, or it has none, as firmware that looks for a fixed name spells it.
// What else Windows or a shell makes of a name (a theme fetched as the folder is shown, a disk image mounted by one
// click, a program's settings beside it, an option to rm) is never complete as a list, so only this passes.
bool isCapsuleName(const char* name)
{
    return name[0] != '-' && (std::strchr(name, '.') == nullptr || hasLastExtension(name, "cap"));
}

}  // namespace

NameRefusal judgeStoredName(const char* name)
{
    const std::size_t length = std::strlen(name);
    if (length == 0 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return NameRefusal::notAFileName;
    // A byte above 0x7E means a different character under each code page, and the firmware that reads the name
    // back from the USB drive knows none of them; the controls below 0x20 and DEL are no part of a name either.
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (!isPrintableAscii(c) || isForbiddenCharacter(c))
            return NameRefusal::notAFileName;
    }
    // Windows drops a trailing dot or space silently, and the file would end up with another name than the one shown.
    const char last = name[length - 1];
    if (last == '.' || last == ' ' || isReservedDeviceName(name))
        return NameRefusal::notAFileName;
    // A name that begins with a dot is what a shell reads at login (.profile, .bash_login) where the tool sits in a
    // home folder, and one with a program's or a settings file's extension is run or loaded from the folder later;
    // no firmware looks for either.
    if (name[0] == '.' || hasProgramOrSettingsExtension(name))
        return NameRefusal::programOrSettings;
    return isCapsuleName(name) ? NameRefusal::none : NameRefusal::notACapsuleName;
}

bool isApplicableName(const char* name)
{
    return judgeStoredName(name) == NameRefusal::none;
}

void formatForConsole(const char* name, ConsoleCharset charset, char* out, std::size_t capacity)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    if (capacity == 0)
        return;
    std::size_t used = 0;
    const char* p = name;
    while (*p != '\0') {
        // Under an 8-bit character set a UTF-8 continuation byte such as 0x9B is itself a control, so only ASCII
        // passes there; under UTF-8 a byte that is no part of a well-formed character is shown escaped, and so is
        // a format character, which would show nothing of itself while it reorders or hides what surrounds it.
        char32_t c = 0;
        std::size_t length = 1;
        bool shown = isPrintableAscii(static_cast<unsigned char>(*p));
        if (!shown && charset == ConsoleCharset::utf8) {
            length = decodeUtf8(p, &c);
            shown = length > 0 && !isControlCharacter(c) && !isFormatCharacter(c);
            if (length == 0)
                length = 1;
        }
        if (shown) {
            if (used + length >= capacity)
                break;
            std::memcpy(out + used, p, length);
            used += length;
        } else {
            if (used + 4 * length >= capacity)
                break;
            for (std::size_t i = 0; i < length; ++i) {
                const auto byte = static_cast<unsigned char>(p[i]);
                out[used++] = '\\';
                out[used++] = 'x';
                out[used++] = hexDigits[byte >> 4];
                out[used++] = hexDigits[byte & 0x0F];
            }
        }
        p += length;
    }
    out[used] = '\0';
}
