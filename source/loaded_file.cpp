// The part of loading a capsule that is the same on every platform: the size limit and the rules of the read loop.
#include "loaded_file.h"

#include <cstdlib>

namespace {

std::size_t liveBuffers = 0;

}  // namespace

std::size_t liveLoadBufferCount()
{
    return liveBuffers;
}

void countMappedLoad(bool made)
{
    if (made)
        ++liveBuffers;
    else
        --liveBuffers;
}

bool fitsLoadLimit(std::uint64_t size)
{
    return size < (std::uint64_t{1} << 32);
}

LoadStatus loadOpenFile(std::uint64_t size, ReadSome readSome, void* source, LoadedFile* file)
{
    if (!fitsLoadLimit(size))
        return LoadStatus::readFailed;
    const auto byteCount = static_cast<std::size_t>(size);
    unsigned char* bytes = allocateLoadBuffer(byteCount);
    if (bytes == nullptr)
        return LoadStatus::readFailed;
    ++liveBuffers;
    // Any read may return less than asked (on Linux a single read gives at most about 2 GiB), so the loop goes on
    // until the size is reached. A file that ends early has shrunk since its size was taken: its bytes are not
    // the image whose size was seen, and a scan of the part that arrived would read uninitialised memory.
    std::size_t done = 0;
    while (done < byteCount) {
        const std::int64_t got = readSome(source, bytes + done, byteCount - done);
        if (got <= 0) {
            std::free(bytes);
            --liveBuffers;
            return LoadStatus::readFailed;
        }
        done += static_cast<std::size_t>(got);
    }
    file->bytes = bytes;
    file->size = byteCount;
    file->nameCount = 1;
    return LoadStatus::loaded;
}

void releaseLoadedFile(LoadedFile* file)
{
    if (file->bytes != nullptr)
        --liveBuffers;
    std::free(file->bytes);
    file->bytes = nullptr;
    file->size = 0;
}

LoadStatus readOpenFile(std::uint64_t size, ReadSome readSome, void* source, ReadBytes reader, void* context)
{
    LoadedFile file{};
    const LoadStatus status = loadOpenFile(size, readSome, source, &file);
    if (status != LoadStatus::loaded)
        return status;
    reader(file.bytes, file.size, context);
    releaseLoadedFile(&file);
    return LoadStatus::loaded;
}
