// A file read whole through the platform layer, piece by piece as the capsule reader reads it, kept as a copy for the
// tests.
#pragma once

#include "loaded_file.h"
#include "platform.h"

#include <cstddef>
#include <string>

namespace fixture {

struct WholeFile {
    LoadStatus status;
    std::string bytes;             // what the pieces handed over held, in order
    unsigned nameCount;            // as the platform set it, when loaded
    FileIdentity identity;         // as the platform set it, when loaded
    bool readerReturned;           // whether pieces were handed over, or none of an empty file that loaded
    std::size_t loadsWhileRead;    // liveLoadBufferCount while the pieces were taken
    std::size_t pieces;            // how many pieces were handed over
    std::size_t largestPiece;
};

inline bool copyBytes(const unsigned char* bytes, std::size_t size, void* context)
{
    auto* file = static_cast<WholeFile*>(context);
    file->loadsWhileRead = liveLoadBufferCount();
    file->bytes.append(reinterpret_cast<const char*>(bytes), size);
    file->readerReturned = true;
    ++file->pieces;
    if (size > file->largestPiece)
        file->largestPiece = size;
    return true;
}

inline WholeFile readWhole(const std::string& path)
{
    WholeFile file{LoadStatus::openFailed, "", 0, {0, 0}, false, 0, 0, 0};
    file.status = readFilePieces(path.c_str(), copyBytes, &file, &file.nameCount, &file.identity);
    if (file.status == LoadStatus::loaded && file.pieces == 0)
        file.readerReturned = true;
    return file;
}

}  // namespace fixture
