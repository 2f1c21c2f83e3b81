// Marks that a test program has started and, once it ends of its own accord, that it finished, where whoever starts
// it asks for that, so that a start that failed before the program ran, and a program that died on the way, can be
// told apart from the program's own result (cmake/wine-run-test.sh).
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Takes the path of a mark from the environment and out of it, so that the programs this one starts (a death
// test's child, a helper) leave no mark of their own that could stand for this program's.
std::string takeMarkPath(const char* variable)
{
    const char* path = std::getenv(variable);
    if (path == nullptr)
        return "";
    std::string taken = path;
#ifdef _WIN32
    _putenv((std::string(variable) + "=").c_str());
#else
    unsetenv(variable);
#endif
    return taken;
}

void writeMark(const std::string& path)
{
    if (path.empty())
        return;
    if (std::FILE* mark = std::fopen(path.c_str(), "w"))
        std::fclose(mark);
}

// The finished mark is written as the program's static objects go, which they do when main returns or exit is
// called, never when the program dies of a fault or is ended from outside.
struct StartedMark {
    StartedMark() : finishedPath(takeMarkPath("CORVANTELIS_FINISHED_MARK"))
    {
        writeMark(takeMarkPath("CORVANTELIS_STARTED_MARK"));
    }
    StartedMark(const StartedMark&) = delete;
    StartedMark& operator=(const StartedMark&) = delete;
    ~StartedMark() { writeMark(finishedPath); }

    std::string finishedPath;
};

const StartedMark mark;

}  // namespace
