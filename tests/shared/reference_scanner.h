// A plain, byte-at-a-time reading of the capsule layout, to check the real scanner against.
#pragma once

#include "capsule_scan.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace reference {

// The same judgement as scanCapImage, written as directly as the layout reads: the GUID at every eighth byte,
// then the marker at every byte from the GUID on, and the name field wholly inside the file.
inline ImageLayout scan(const unsigned char* bytes, std::size_t size)
{
    static const unsigned char guid[16] = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                                           0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};
    static const char marker[9] = {'$', 'B', 'O', 'O', 'T', 'E', 'F', 'I', '$'};
    ImageLayout result{};
    std::size_t from = 0;
    for (std::size_t g = 0; g + 16 <= size; g += 8) {
        bool same = true;
        for (std::size_t i = 0; i < 16 && same; ++i)
            same = bytes[g + i] == guid[i];
        if (same) {
            result.guidFound = true;
            result.guidOffset = g;
            from = g;
            break;
        }
    }
    for (std::size_t m = from; m + 9 <= size; ++m) {
        bool same = true;
        for (std::size_t i = 0; i < 9 && same; ++i)
            same = bytes[m + i] == static_cast<unsigned char>(marker[i]);
        if (!same)
            continue;
        // The first marker decides; it yields a name only when its whole field lies inside the file.
        if (m + 145 + 12 > size)
            return result;
        result.nameFieldFound = true;
        result.markerOffset = m;
        std::size_t length = 0;
        while (length < 12 && bytes[m + 145 + length] != 0) {
            result.name[length] = static_cast<char>(bytes[m + 145 + length]);
            ++length;
        }
        return result;
    }
    return result;
}

// Whether two scans say the same of an image: which messages apply, where the tags are, and the name.
inline bool sameScan(const ImageLayout& a, const ImageLayout& b)
{
    return a.guidFound == b.guidFound && a.nameFieldFound == b.nameFieldFound &&
           (!a.guidFound || a.guidOffset == b.guidOffset) && (!a.nameFieldFound || a.markerOffset == b.markerOffset) &&
           std::strcmp(a.name, b.name) == 0;
}

}  // namespace reference
