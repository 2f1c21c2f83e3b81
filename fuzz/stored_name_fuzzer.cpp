// Fuzz target for the step from a stored name to the decision to apply it and to its console form.
#include "stored_name.h"
#include "unicode_text.h"
#include "utf8_oracle.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool isPrintableAscii(unsigned char c)
{
    return c >= 0x20 && c <= 0x7E;
}

// Whether text holds nothing a terminal of the given character set could act on, and nothing that could make it
// pass for another text: printable ASCII only, or well-formed UTF-8 (read apart from the core) with no C0 control,
// DEL, C1 control or format character (the core's own list, the rule itself).
bool isInert(const char* text, ConsoleCharset charset)
{
    while (*text != '\0') {
        char32_t c = 0;
        const std::size_t length = oracle::readCharacter(text, &c);
        if (length == 0 || c < 0x20 || (c >= 0x7F && c <= 0x9F) || isFormatCharacter(c))
            return false;
        if (charset == ConsoleCharset::ascii && c > 0x7E)
            return false;
        text += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A stored name is at most 12 bytes and ends at the first zero; entry names from a listing may be longer.
    const std::string whole(reinterpret_cast<const char*>(data), size);
    const std::string name = whole.substr(0, whole.find('\0')).substr(0, pathCapacity - 1);

    if (isApplicableName(name.c_str())) {
        require(!name.empty() && name != "." && name != ".." && name.front() != '.');
        for (const char c : name) {
            require(isPrintableAscii(static_cast<unsigned char>(c)));
            require(std::strchr("\\/:<>\"|?*", c) == nullptr);
        }
        require(name.back() != '.' && name.back() != ' ');
        // Only a capsule's name: its last extension CAP in any case, or none, and no leading dash.
        require(name.front() != '-');
        const std::size_t dot = name.rfind('.');
        if (dot != std::string::npos) {
            std::string extension = name.substr(dot + 1);
            for (char& c : extension)
                c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            require(extension == "CAP");
        }
    }

    for (const ConsoleCharset charset : {ConsoleCharset::ascii, ConsoleCharset::utf8}) {
        char shown[consoleNameCapacity];
        formatForConsole(name.c_str(), charset, shown, sizeof shown);
        require(std::strlen(shown) < sizeof shown);
        require(isInert(shown, charset));
        // Names that need no escape are shown exactly as they are.
        if (isInert(name.c_str(), charset))
            require(name == shown);
    }
    return 0;
}
