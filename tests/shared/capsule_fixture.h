// Capsule images made in the tests, byte by byte, so that no test depends on a file from elsewhere.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace fixture {

// The GUID exactly as an image stores it.
inline std::string guidTag()
{
    return std::string("\x19\x4F\xC1\x4C\x26\xC6\xB6\x4A\x9D\xEA\xCA\x6C\x01\xFD\x10\xCD", 16);
}

inline std::string biosTag()
{
    return "$BOOTEFI$";
}

// The 12-byte name field for name, zero-filled after a shorter name.
inline std::string nameField(const std::string& name)
{
    std::string field = name.substr(0, 12);
    field.resize(12, '\0');
    return field;
}

// An image of size bytes (filled with filler) with each piece written at its offset.
inline std::string image(std::size_t size, const std::vector<std::pair<std::size_t, std::string>>& pieces,
                         char filler = '\x5A')
{
    std::string bytes(size, filler);
    for (const auto& piece : pieces)
        bytes.replace(piece.first, piece.second.size(), piece.second);
    return bytes;
}

// The image used throughout: GUID at 64, marker at 300, and the name field 145 bytes behind the marker.
inline std::string namedImage(const std::string& name, std::size_t size = 1024)
{
    return image(size, {{64, guidTag()}, {300, biosTag()}, {445, nameField(name)}});
}

// The file macOS writes as ._NAME beside a file it copies to a FAT or exFAT stick, and under __MACOSX/ in a zip:
// AppleDouble's header and version, its filler, two entries (the Finder's data with the extended attributes, and an
// empty resource fork) and the download's quarantine mark, in the 4096 bytes macOS gives it.
inline std::string appleDoubleFile()
{
    std::string bytes("\x00\x05\x16\x07\x00\x02\x00\x00", 8);
    bytes += "Mac OS X        ";
    bytes += std::string("\x00\x02", 2);
    bytes += std::string("\x00\x00\x00\x09\x00\x00\x00\x32\x00\x00\x0F\xCE", 12);
    bytes += std::string("\x00\x00\x00\x02\x00\x00\x10\x00\x00\x00\x00\x00", 12);
    bytes.resize(0x32, '\0');
    bytes += "ATTR";
    bytes.resize(0x120, '\0');
    bytes += "com.apple.quarantine";
    bytes += std::string(1, '\0');
    bytes += "0083;6790a1b2;Safari;";
    bytes.resize(4096, '\0');
    return bytes;
}

}  // namespace fixture
