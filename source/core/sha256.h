// The SHA-256 digest, by which a platform layer names what belongs to one folder without spelling out its path.
#pragma once

#include <cstddef>

constexpr std::size_t sha256Size = 32;

// Writes the SHA-256 digest of the count bytes at bytes into digest.
void sha256(const unsigned char* bytes, std::size_t count, unsigned char digest[sha256Size]);
