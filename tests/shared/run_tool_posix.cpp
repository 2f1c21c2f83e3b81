// Starting the tool under test on POSIX systems: fork, redirect, exec, and a bounded wait.
#include "run_tool.h"

#include "test_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace {

// The words that start program: under a user-mode emulator (an ARM build under qemu on an x86-64 host, which
// cannot start an ARM program by itself) the emulator comes first, named by the environment it set.
std::vector<std::string> toolCommand(const std::string& program)
{
    std::vector<std::string> words;
    const char* emulator = std::getenv("CORVANTELIS_EMULATOR");
    if (emulator != nullptr && *emulator != '\0')
        words.push_back(emulator);
    words.push_back(program);
    return words;
}

// The argument vector exec takes, pointing into words, which must outlive it.
std::vector<char*> argumentVector(std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

namespace {

// How a run ended: finished is false when it could not be started or ran past the time limit (it is then killed);
// exitStatus is -1 unless it exited by itself.
struct Ending {
    bool finished;
    int exitStatus;
};

// Runs the words as a program in workingFolder, with standard input on the null device, standard output on the
// open descriptor output (which is closed here) and standard error into errorPath. A run that takes longer than
// limit is killed, so that a hang fails the test instead of the whole suite.
Ending runWithOutput(std::vector<std::string> words, const std::string& workingFolder, int output,
                     const std::string& errorPath, std::chrono::seconds limit = defaultRunLimit)
{
    std::vector<char*> argv = argumentVector(words);
    const pid_t child = fork();
    if (child < 0) {
        close(output);
        return {false, -1};
    }
    if (child == 0) {
        // The tool starts with SIGPIPE at its default action, as a shell starts it, whatever this program does.
        signal(SIGPIPE, SIG_DFL);
        const int input = open("/dev/null", O_RDONLY);
        const int errors = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (input < 0 || output < 0 || errors < 0 || chdir(workingFolder.c_str()) != 0)
            _exit(126);
        dup2(input, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(output);
    int status = 0;
    const bool ended = fixture::waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, limit);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return {false, -1};
    }
    return {true, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace

ToolRun runTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& workingFolder, const std::string& outputFolder, std::chrono::seconds limit)
{
    const std::string outputPath = outputFolder + "/stdout.txt";
    const std::string errorPath = outputFolder + "/stderr.txt";
    std::vector<std::string> words = toolCommand(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const Ending ending = runWithOutput(words, workingFolder, output, errorPath, limit);
    return {ending.finished, ending.exitStatus, fixture::contents(outputPath), fixture::contents(errorPath)};
}

struct ExclusiveHold {
};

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

bool runHostCommand(const std::vector<std::string>& words)
{
    std::vector<std::string> copies = words;
    std::vector<char*> argv = argumentVector(copies);
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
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
    close(pipeEnds[0]);
    const Ending ending = runWithOutput(toolCommand(program), workingFolder, pipeEnds[1], errorPath);
    return {ending.finished, ending.exitStatus, "", fixture::contents(errorPath)};
}

struct HeldRun {
    pid_t pid;
    int input;  // the writing end of the run's standard input
    std::string outputPath;
    std::string errorPath;
};

HeldRun* startToolWithInputHeld(const std::string& program, const std::string& workingFolder,
                                const std::string& outputFolder)
{
    auto* run = new HeldRun{-1, -1, outputFolder + "/stdout.txt", outputFolder + "/stderr.txt"};
    std::vector<std::string> words = toolCommand(program);
    std::vector<char*> argv = argumentVector(words);
    int inputEnds[2];
    if (pipe2(inputEnds, O_CLOEXEC) != 0) {
        delete run;
        return nullptr;
    }
    run->pid = fork();
    if (run->pid == 0) {
        const int output = open(run->outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errors = open(run->errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output < 0 || errors < 0 || chdir(workingFolder.c_str()) != 0)
            _exit(126);
        dup2(inputEnds[0], STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(inputEnds[0]);
    run->input = inputEnds[1];
    if (run->pid < 0) {
        close(run->input);
        delete run;
        return nullptr;
    }
    return run;
}

std::string outputSoFar(const HeldRun* run)
{
    return fixture::contents(run->outputPath);
}

ToolRun endHeldRun(HeldRun* run)
{
    const char key = 'k';
    const bool typed = write(run->input, &key, 1) == 1;
    close(run->input);
    int status = 0;
    const bool ended =
        fixture::waitUntil([&] { return waitpid(run->pid, &status, WNOHANG) == run->pid; }, defaultRunLimit);
    if (!ended) {
        kill(run->pid, SIGKILL);
        waitpid(run->pid, &status, 0);
    }
    ToolRun result{ended && typed, ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                   fixture::contents(run->outputPath), fixture::contents(run->errorPath)};
    delete run;
    return result;
}
