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

bool startLoad(std::uint64_t size, AllocateBytes allocate, PendingLoad* load)
{
    load->file = LoadedFile{};
    load->done = 0;
    if (!fitsLoadLimit(size))
        return false;
    const auto byteCount = static_cast<std::size_t>(size);
    unsigned char* bytes = allocate(byteCount);
    if (bytes == nullptr)
        return false;
    ++liveBuffers;
    load->file.bytes = bytes;
    load->file.size = byteCount;
    load->file.nameCount = 1;
    return true;
}

LoadStep continueLoad(PendingLoad* load, ReadSome readSome, void* source)
{
    // Any read may return less than asked (on Linux a single read gives at most about 2 GiB), so the caller goes on
    // until the size is reached. A file that ends early has shrunk since its size was taken: its bytes are not the
    // image whose size was seen, and a scan of the part that arrived would read uninitialised memory.
    if (load->done < load->file.size) {
        const std::int64_t got = readSome(source, load->file.bytes + load->done, load->file.size - load->done);
        if (got <= 0) {
            releaseLoadedFile(&load->file);
            load->done = 0;
            return LoadStep::failed;
        }
        load->done += static_cast<std::size_t>(got);
    }
    return load->done < load->file.size ? LoadStep::more : LoadStep::loaded;
}

LoadStatus loadOpenFile(std::uint64_t size, AllocateBytes allocate, ReadSome readSome, void* source, LoadedFile* file)
{
    PendingLoad load;
    if (!startLoad(size, allocate, &load))
        return LoadStatus::readFailed;
    LoadStep step = LoadStep::more;
    while (step == LoadStep::more)
        step = continueLoad(&load, readSome, source);
    if (step == LoadStep::failed)
        return LoadStatus::readFailed;
    *file = load.file;
    return LoadStatus::loaded;
}

unsigned char* allocateHeapBytes(std::size_t size)
{
    // Fresh huge pages would spare page faults, but the kernel zeroes each of them first, and a run started seconds
    // after the last one pays for that in full.
    return static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1));
}

void releaseLoadedFile(LoadedFile* file)
{
    if (file->bytes != nullptr)
        --liveBuffers;
    std::free(file->bytes);
    file->bytes = nullptr;
    file->size = 0;
}

LoadStatus readOpenFile(std::uint64_t size, AllocateBytes allocate, ReadSome readSome, void* source, ReadBytes reader,
                        void* context)
{
    LoadedFile file{};
    const LoadStatus status = loadOpenFile(size, allocate, readSome, source, &file);
    if (status != LoadStatus::loaded)
        return status;
    reader(file.bytes, file.size, context);
    releaseLoadedFile(&file);
    return LoadStatus::loaded;
}
