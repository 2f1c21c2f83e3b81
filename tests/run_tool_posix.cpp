// Starting the tool under test on POSIX systems: fork, redirect, exec, and a bounded wait.
#include "run_tool.h"

#include "test_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// A run that hangs fails the test instead of the whole suite.
constexpr auto timeLimit = std::chrono::seconds(30);

// The argument vector exec takes, pointing into words, which must outlive it.
std::vector<char*> argumentVector(std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    // exec finds the end of the vector by this null pointer: the words "tool" and "a" become three
    // entries, the last one null.
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

ToolRun runTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& workingFolder, const std::string& outputFolder)
{
    const std::string outputPath = outputFolder + "/stdout.txt";
    const std::string errorPath = outputFolder + "/stderr.txt";
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // Built before the fork, so that the child has nothing left to allocate: in a program with
    // several threads, the heap's lock may be held at the fork and never released in the child.
    std::vector<char*> argv = argumentVector(words);

    const pid_t child = fork();
    if (child < 0)
        return {false, -1, "", ""};
    if (child == 0) {
        const int input = open("/dev/null", O_RDONLY);
        const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errors = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The streams are opened before chdir, so a relative outputFolder means the same folder
        // here as when the parent reads the files back. A relative program path, however, is
        // looked up from workingFolder. A failed setup reaches the caller as a finished run with
        // status 126.
        if (input < 0 || output < 0 || errors < 0 || chdir(workingFolder.c_str()) != 0)
            _exit(126);
        dup2(input, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit ends the child without flushing its copy of the
        // parent's stdio buffers, which would write their text twice.
        _exit(127);
    }

    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    int status = 0;
    for (;;) {
        // With WNOHANG the call gives 0 while the child still runs, which leads to the short sleep
        // below and another look.
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0 || std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // Waits for the killed child to be gone, which leaves no zombie and lets the files be
            // read after its last write.
            waitpid(child, &status, 0);
            return {false, -1, fixture::contents(outputPath), fixture::contents(errorPath)};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by a signal has no exit status, so it counts as not finished, with -1.
    const bool exited = WIFEXITED(status);
    return {exited, exited ? WEXITSTATUS(status) : -1, fixture::contents(outputPath), fixture::contents(errorPath)};
}

struct ExclusiveHold {
};

// Gives null for every path and opens nothing; releaseHold ignores its argument, so that null can
// be handed to it.
ExclusiveHold* holdWithoutSharing(const std::string&)
{
    return nullptr;
}

void releaseHold(ExclusiveHold*)
{
}

std::string hostPath(const std::string& path)
{
    return path;
}

// True only when the command exits by itself with status 0; a command that execvp can't find on
// the PATH ends with 127 and so gives false.
bool runHostCommand(const std::vector<std::string>& words)
{
    std::vector<std::string> copies = words;
    std::vector<char*> argv = argumentVector(copies);
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // Opened for both reading and writing because this one descriptor serves as input and as
        // both outputs.
        const int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, STDIN_FILENO);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool underForeignHost()
{
    return false;
}

ToolRun runToolIntoClosedPipe(const std::string& program, const std::string& workingFolder,
                              const std::string& outputFolder)
{
    const std::string errorPath = outputFolder + "/stderr.txt";
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {false, -1, "", ""};
    // With the read end closed before the fork, no process can read the pipe, so the tool's first
    // write to it raises SIGPIPE, or fails with EPIPE if the tool ignores that signal.
    close(pipeEnds[0]);
    std::vector<std::string> words = {program};
    std::vector<char*> argv = argumentVector(words);
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[1]);
        return {false, -1, "", ""};
    }
    if (child == 0) {
        // The tool starts with SIGPIPE at its default action, as a shell starts it, whatever this program does.
        signal(SIGPIPE, SIG_DFL);
        const int input = open("/dev/null", O_RDONLY);
        const int errors = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (input < 0 || errors < 0 || chdir(workingFolder.c_str()) != 0)
            _exit(126);
        dup2(input, STDIN_FILENO);
        dup2(pipeEnds[1], STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    int status = 0;
    // The condition itself reaps the child, so once it has held, status is filled in and no
    // further wait is needed.
    const bool ended = fixture::waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, timeLimit);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return {false, -1, "", fixture::contents(errorPath)};
    }
    // Unlike in runTool, a death by signal counts as finished here: a tool stopped by SIGPIPE
    // gives true with -1.
    return {true, WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", fixture::contents(errorPath)};
}
