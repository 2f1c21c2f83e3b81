// A file read whole through the platform layer as the capsule reader reads it, kept as a copy for the tests.
#pragma once

#include "loaded_file.h"
#include "platform.h"

#include <cstddef>
#include <string>

namespace fixture {

struct WholeFile {
    LoadStatus status;
    std::string bytes;             // what the reader was handed, when it returned
    unsigned nameCount;            // as the platform set it, when loaded
    FileIdentity identity;         // as the platform set it, when loaded
    bool readerReturned;           // whether the reader ran to its end
    std::size_t loadsWhileRead;    // liveLoadBufferCount while the reader ran
};

inline void copyBytes(const unsigned char* bytes, std::size_t size, void* context)
{
    auto* file = static_cast<WholeFile*>(context);
    file->loadsWhileRead = liveLoadBufferCount();
    file->bytes.assign(reinterpret_cast<const char*>(bytes), size);
    file->readerReturned = true;
}

inline WholeFile readWhole(const std::string& path)
{
    WholeFile file{LoadStatus::openFailed, "", 0, {0, 0}, false, 0};
    file.status = readWholeFile(path.c_str(), copyBytes, &file, &file.nameCount, &file.identity);
    return file;
}

}  // namespace fixture
