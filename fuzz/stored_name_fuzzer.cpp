// Fuzz target for the step from a stored name to the decision to apply it and to its console form.
#include "stored_name.h"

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

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A stored name is at most 12 bytes and ends at the first zero; entry names from a listing may be longer.
    const std::string whole(reinterpret_cast<const char*>(data), size);
    const std::string name = whole.substr(0, whole.find('\0')).substr(0, 259);

    if (isApplicableName(name.c_str())) {
        require(!name.empty() && name != "." && name != "..");
        for (const char c : name) {
            require(!isControl(static_cast<unsigned char>(c)));
            require(std::strchr("\\/:<>\"|?*", c) == nullptr);
        }
        require(name.back() != '.' && name.back() != ' ');
    }

    char shown[consoleNameCapacity];
    formatForConsole(name.c_str(), shown, sizeof shown);
    const std::size_t shownLength = std::strlen(shown);
    require(shownLength < sizeof shown);
    bool anyControl = false;
    for (std::size_t i = 0; i < shownLength; ++i)
        require(!isControl(static_cast<unsigned char>(shown[i])));
    for (const char c : name)
        anyControl = anyControl || isControl(static_cast<unsigned char>(c));
    // Names of ordinary characters are shown exactly as stored.
    if (!anyControl)
        require(name == shown);
    return 0;
}
