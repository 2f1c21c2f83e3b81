// What the loaders of every front end share: the size a capsule may have, the one buffer and the loop that read a
// file through it piece by piece, and the count of loads under way.
#pragma once

#include <cstddef>
#include <cstdint>

// What came of loading one file: loaded, or why not (it could not be opened, or not be read whole). A link is not
// opened at all: link, so that the run can say why the file keeps its name.
enum class LoadStatus { loaded, openFailed, readFailed, link };

// Why a load was openFailed, as far as the system tells: another program has the file open and shares it with no
// reader (inUse), it is no regular file (a folder, a device, a FIFO), this user may not read it (noPermission),
// its path is over the system's limit (pathTooLong), or anything else (other).
enum class OpenFailure { other, inUse, notRegularFile, noPermission, pathTooLong };

// Which file a load read, as the platform tells files apart (device and inode, or volume serial and file index), so
// that the run can tell afterwards whether a name still bears that very file.
struct FileIdentity {
    std::uint64_t volume;
    std::uint64_t file;
};

// Takes the next piece of a file's bytes, in order from its start, and keeps no pointer into them: true while it
// wants more of them, false once it has what it needs.
using TakePiece = bool (*)(const unsigned char* bytes, std::size_t size, void* context);

// Whether a file of size bytes can be loaded: its size must fit the 32-bit count that capsule images are read with.
bool fitsLoadLimit(std::uint64_t size);

// The one buffer that every file is read through, kept for the run: large enough that a read costs little beside
// the bytes it copies, small enough to stay in the CPU's cache while the scan reads it again. Measured with the
// scan on warm files (64 KiB to 64 MiB, buffers of 32 KiB to 4 MiB): within 5% of the best size in every case,
// where 64 KiB was up to 28% slower on large files and 1 MiB up to 10% slower on small ones.
constexpr std::size_t loadPieceSize = std::size_t{256} * 1024;

// How many loads are under way: started and not yet ended. One file is read after the other, so the run sees 0
// between files; the tests read it to show that.
std::size_t liveLoadBufferCount();

// Reads at most count bytes of an open file into bytes: how many it read, 0 at the end of the file, or a negative
// number for a read error; an interrupted read is retried inside, never reported.
using ReadSome = std::int64_t (*)(void* source, unsigned char* bytes, std::size_t count);

// A load that goes on one read at a time, for a front end whose bytes arrive one piece after another (the page):
// readOpenFile is startLoad followed by continueLoad until it ends, so both keep to one limit and one loop.
struct PendingLoad {
    std::uint64_t size;  // the size the file had when it was opened
    std::uint64_t done;  // how many of its bytes have been taken
    bool live;           // whether the load is under way
};

// Checks the size against the limit and starts the load; false when it is too large.
bool startLoad(std::uint64_t size, PendingLoad* load);

enum class LoadStep { more, loaded, failed };

// Reads once more through the buffer, at most what is left of the size, and hands what came to take: loaded once
// every byte has been taken or take wants no more, more while some are missing, failed when the read fails or the
// file ends before its size. A file that grew since it was opened is read as it was then.
LoadStep continueLoad(PendingLoad* load, ReadSome readSome, void* source, TakePiece take, void* context);

// Ends a load that was still under way, as when the file is dropped; nothing where none is.
void endLoad(PendingLoad* load);

// Reads an open regular file of size bytes from its start through the buffer, handing each piece to take:
// loaded once take has had every byte or wants no more; readFailed when it is too large, a read fails, or the file
// ends before size bytes have arrived (shortened by another program, a drive gone).
LoadStatus readOpenFile(std::uint64_t size, ReadSome readSome, void* source, TakePiece take, void* context);
