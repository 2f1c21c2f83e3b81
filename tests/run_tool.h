// Starting the real executable the way a user does, with no input to read, for the end-to-end tests.
#pragma once

#include <string>
#include <vector>

struct ToolRun {
    bool finished;    // false when it could not be started or did not end within the time allowed
    int exitStatus;
    std::string output;  // everything written to standard output, as written
    std::string errors;  // everything written to standard error
};

// Runs program with arguments in workingFolder, standard input on the null device; outputFolder receives the
// captured streams.
ToolRun runTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& workingFolder, const std::string& outputFolder);
