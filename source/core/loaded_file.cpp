// The part of loading a capsule that is the same on every platform: the size limit, the buffer and the read loop.
#include "loaded_file.h"

namespace {

std::size_t liveLoads = 0;

// Every file is read through this buffer, one after the other; the page's pieces are copied into it too.
alignas(64) unsigned char pieceBuffer[loadPieceSize];

}  // namespace

std::size_t liveLoadBufferCount()
{
    return liveLoads;
}

bool fitsLoadLimit(std::uint64_t size)
{
    return size < (std::uint64_t{1} << 32);
}

bool startLoad(std::uint64_t size, PendingLoad* load)
{
    *load = PendingLoad{size, 0, false};
    if (!fitsLoadLimit(size))
        return false;
    load->live = true;
    ++liveLoads;
    return true;
}

void endLoad(PendingLoad* load)
{
    if (load->live)
        --liveLoads;
    load->live = false;
}

LoadStep continueLoad(PendingLoad* load, ReadSome readSome, void* source, TakePiece take, void* context)
{
    // Any read may return less than asked, so the caller goes on until the size is reached. A file that ends early
    // has shrunk since its size was taken: its bytes are not the image whose size was seen.
    if (load->done < load->size) {
        const std::uint64_t left = load->size - load->done;
        const std::size_t count = left < loadPieceSize ? static_cast<std::size_t>(left) : loadPieceSize;
        const std::int64_t got = readSome(source, pieceBuffer, count);
        if (got <= 0 || static_cast<std::uint64_t>(got) > count) {
            endLoad(load);
            return LoadStep::failed;
        }
        load->done += static_cast<std::uint64_t>(got);
        if (!take(pieceBuffer, static_cast<std::size_t>(got), context))
            load->done = load->size;
    }
    if (load->done < load->size)
        return LoadStep::more;
    endLoad(load);
    return LoadStep::loaded;
}

LoadStatus readOpenFile(std::uint64_t size, ReadSome readSome, void* source, TakePiece take, void* context)
{
    PendingLoad load;
    if (!startLoad(size, &load))
        return LoadStatus::readFailed;
    LoadStep step = LoadStep::more;
    while (step == LoadStep::more)
        step = continueLoad(&load, readSome, source, take, context);
    return step == LoadStep::loaded ? LoadStatus::loaded : LoadStatus::readFailed;
}
