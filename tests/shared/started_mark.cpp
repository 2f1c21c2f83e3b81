// Marks that a test program has started, where whoever starts it asks for that, so that a start that failed before
// the program ran can be told apart from the program's own failure (cmake/wine-run-test.sh).
#include <cstdio>
#include <cstdlib>

namespace {

struct StartedMark {
    StartedMark()
    {
        const char* path = std::getenv("CORVANTELIS_STARTED_MARK");
        if (path == nullptr)
            return;
        if (std::FILE* mark = std::fopen(path, "w"))
            std::fclose(mark);
    }
};

const StartedMark mark;

}  // namespace
