// Starting the real executable the way a user does, with no input to read, for the end-to-end tests. Every path
// and word here is UTF-8 on every platform.
#pragma once

#include "time_limits.h"

#include <chrono>
#include <string>
#include <vector>

// How long one run of the tool may take before it counts as hung and is stopped.
constexpr std::chrono::seconds defaultRunLimit = fixture::hangLimit(std::chrono::seconds(30));

struct ToolRun {
    bool finished;    // false when it could not be started or did not end within the time allowed
    int exitStatus;
    std::string output;  // everything written to standard output, as written
    std::string errors;  // everything written to standard error
};

// Runs program with arguments in workingFolder, standard input on the null device; outputFolder receives the
// captured streams. A run longer than limit is stopped and does not count as finished.
ToolRun runTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& workingFolder, const std::string& outputFolder,
                std::chrono::seconds limit = defaultRunLimit);

// Another program that holds a file open so that no other program may open it, where the platform has such a thing.
struct ExclusiveHold;

// Starts a helper program that opens path with no sharing and keeps it open; null where the platform cannot keep
// others out (POSIX has no mandatory locks) or the helper could not open the file.
ExclusiveHold* holdWithoutSharing(const std::string& path);

// Starts a helper program as holdWithoutSharing does, which holds path as a pending move or delete holds a file:
// with delete access and full sharing; Windows only.
ExclusiveHold* holdForRemoval(const std::string& path);

// Lets the helper close the file and waits for it to end.
void releaseHold(ExclusiveHold* hold);

// The path of a file as the host system's own programs name it: the same on POSIX, the Unix path under Wine.
std::string hostPath(const std::string& path);

// Runs one of the host system's own programs (found on its PATH), with no input or output, and waits until it
// has ended and its effects are in place; true when it ran and exited with status 0, false where it failed or
// there is no such host, as on Windows itself.
bool runHostCommand(const std::vector<std::string>& words);

// Whether the tests run under a host system that is not the platform being tested, as Windows programs under Wine.
bool underForeignHost();

// Runs program as runTool does, with no arguments, but with standard output on a pipe whose reading end is closed
// before the program starts, as when its output goes into a program that has already quit; errors are captured
// in outputFolder. exitStatus is -1 when a signal ended the program.
ToolRun runToolIntoClosedPipe(const std::string& program, const std::string& workingFolder,
                              const std::string& outputFolder);

// Runs program as runTool does, with no arguments, but with a console window for its output and input, as a
// double-click gives it one: under Wine a pseudo-terminal of the host, which types one key once the pause prompt is
// on the screen. output is the screen's text: what the terminal was sent, without its control sequences, each line
// ended by one line feed. finished is false where no host can give such a console (Windows itself), or the run did
// not end in time; exitStatus is the program's.
ToolRun runToolInConsole(const std::string& program, const std::string& workingFolder,
                         const std::string& outputFolder);

// A run of the tool whose standard input is a pipe that the test holds open, so that the run waits at its pause
// for as long as the test likes.
struct HeldRun;

// Starts program as runTool does, with no arguments, its streams captured in outputFolder, and its input held;
// null where it cannot be started.
HeldRun* startToolWithInputHeld(const std::string& program, const std::string& workingFolder,
                                const std::string& outputFolder);

// Everything the held run has written to standard output so far.
std::string outputSoFar(const HeldRun* run);

// Types one key into the held run and waits for its end, stopping it at the time limit.
ToolRun endHeldRun(HeldRun* run);
