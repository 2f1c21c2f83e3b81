// What the loaders of every front end share: the size a capsule may have, the loop that reads it whole, the release.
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

// Reads the whole bytes of one file where they lie in memory, and keeps nothing of them once it returns. A fault
// in reading them may stop it at any byte, so what it writes into context counts only once it has returned.
using ReadBytes = void (*)(const unsigned char* bytes, std::size_t size, void* context);

// A whole file read into memory of its own; bytes is released with releaseLoadedFile.
struct LoadedFile {
    unsigned char* bytes;
    std::size_t size;
    unsigned nameCount;  // how many names (hard links) the file had when it was read; 1 where none is known
};

// Gives back the memory of a file that loadOpenFile loaded.
void releaseLoadedFile(LoadedFile* file);

// Whether a file of size bytes can be loaded: its size must fit the 32-bit count that capsule images are read with.
bool fitsLoadLimit(std::uint64_t size);

// Gives fresh memory for size bytes (at least one byte even for an empty file), not zero-filled, to be given back
// with std::free; null when memory is short. The loader is handed it as it is handed its reader, so that it calls
// nothing a front end must define and a test can give it memory that runs short.
using AllocateBytes = unsigned char* (*)(std::size_t size);

// Ordinary heap memory, which every front end loads into: the console only for a file that cannot be mapped,
// the page for every file, as its memory is one growable heap.
unsigned char* allocateHeapBytes(std::size_t size);

// How many loads are in use: buffers given out by loadOpenFile and not yet released, and mappings of files that a
// platform made and has not undone. Every file's memory is given back before the next one is loaded, so the run
// sees 0 between files; the tests read it to show that.
std::size_t liveLoadBufferCount();

// Counts a mapping of a file among the loads in use once the platform has made it (true) or undone it (false).
void countMappedLoad(bool made);

// Reads at most count bytes of an open file into bytes: how many it read, 0 at the end of the file, or a negative
// number for a read error; an interrupted read is retried inside, never reported.
using ReadSome = std::int64_t (*)(void* source, unsigned char* bytes, std::size_t count);

// The way of a file that cannot be mapped: loads it as loadOpenFile does, lets reader read the buffer, and gives
// the buffer back.
LoadStatus readOpenFile(std::uint64_t size, AllocateBytes allocate, ReadSome readSome, void* source, ReadBytes reader,
                        void* context);

// Loads an open file that is known to be a regular file of size bytes into fresh memory from allocate; readFailed
// when it is too large, memory is short, a read fails, or the file ends before size bytes have arrived.
LoadStatus loadOpenFile(std::uint64_t size, AllocateBytes allocate, ReadSome readSome, void* source, LoadedFile* file);

// A load that goes on one read at a time, for a front end whose bytes arrive one piece after another (the page):
// loadOpenFile is startLoad followed by continueLoad until it ends, so both keep to one limit and one loop.
struct PendingLoad {
    LoadedFile file;   // the memory taken for the whole size, and that size
    std::size_t done;  // how many bytes have arrived
};

// Checks the size against the limit and takes the memory for it from allocate; false when it is too large or
// memory is short.
bool startLoad(std::uint64_t size, AllocateBytes allocate, PendingLoad* load);

enum class LoadStep { more, loaded, failed };

// Reads once more unless every byte is there: loaded when they all are (load->file then holds them), more while
// some are missing, failed when the read fails or the file ends early, with the memory given back.
LoadStep continueLoad(PendingLoad* load, ReadSome readSome, void* source);
