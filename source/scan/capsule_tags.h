// The two tags that the byte scan looks for in a capsule image, and where the GUID may lie.
#pragma once

#include <cstddef>

// The GUID {4CC14F19-C626-4AB6-9DEA-CA6C01FD10CD} in the byte order it has in the file.
constexpr unsigned char guidTag[16] = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                                       0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};

// The boot marker, matched without a terminating zero.
constexpr unsigned char biosTag[9] = {'$', 'B', 'O', 'O', 'T', 'E', 'F', 'I', '$'};

// The GUID is looked for only at offsets that are multiples of eight; one that lies anywhere else is not seen.
constexpr std::size_t guidAlignment = 8;
