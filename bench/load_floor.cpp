// The floor of the tool's work on a capsule, for bench/whole-run: each named file loaded whole into the kind of
// buffer the tool loads it into, and one memchr pass over its bytes, with nothing said about it.
#include "platform.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    std::size_t found = 0;
    for (int i = 1; i < argc; ++i) {
        LoadedFile file{};
        if (loadWholeFile(argv[i], &file) != LoadStatus::loaded) {
            std::fprintf(stderr, "load_floor: cannot load %s\n", argv[i]);
            return 1;
        }
        // A byte that a worst-case capsule does not hold, so that the pass goes to the end, as the scan does.
        if (std::memchr(file.bytes, 0xFF, file.size) != nullptr)
            ++found;
        releaseLoadedFile(&file);
    }
    return found == 0 ? 0 : 2;
}
