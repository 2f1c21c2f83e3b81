// Writes the table of capsule cases that the end-to-end suite runs as JSON on standard output, for the page's
// browser suite: each file's name, its bytes in hex, the lines the page must show, and the name a saved copy gets.
// With --images NAME..., it writes the suites' usual image storing each name instead, so that the page's own cases
// make their capsules as the end-to-end suite does.
#include "capsule_cases.h"

#include <cstdio>
#include <string>

namespace {

// A JSON string of UTF-8 text: quotes, backslashes and controls escaped, every other byte as it is.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

// The lines of a console text that are not empty: the page shows each of them as a line of its own.
std::string lines(const std::string& text)
{
    std::string out = "[";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            out += (out.size() > 1 ? ", " : "") + quoted(text.substr(start, end - start));
        start = end + 1;
    }
    return out + "]";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--images") {
        std::printf("{");
        for (int i = 2; i < argc; ++i)
            std::printf("%s%s: \"%s\"", i > 2 ? ", " : "", quoted(argv[i]).c_str(),
                        hex(fixture::namedImage(argv[i])).c_str());
        std::printf("}\n");
        return 0;
    }
    const std::vector<fixture::CapsuleCase> cases = fixture::capsuleCases();
    std::printf("[\n");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const fixture::CapsuleCase& c = cases[i];
        const std::string savedAs = c.outcome == fixture::NameOutcome::given ? quoted(c.shownName) : "null";
        std::printf("  {\"what\": %s, \"fileName\": %s, \"bytes\": \"%s\", \"lines\": %s, \"savedAs\": %s}%s\n",
                    quoted(c.what).c_str(), quoted(c.fileName).c_str(), hex(c.bytes).c_str(),
                    lines(fixture::pageText(c)).c_str(), savedAs.c_str(), i + 1 < cases.size() ? "," : "");
    }
    std::printf("]\n");
    return 0;
}
