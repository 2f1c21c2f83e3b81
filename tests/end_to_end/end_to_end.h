// The fixture every end-to-end case builds on: a fresh folder holding a copy of the real tool, and the text that
// every run prints around its own lines.
#pragma once

#include "capsule_fixture.h"
#include "expected_text.h"
#include "run_tool.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace e2e {

// The executable under test, as the test program was given it.
const std::filesystem::path& toolUnderTest();

// The banner that opens every run, and the line of a folder without a capsule that can be opened.
extern const std::string banner;
extern const std::string noCapsule;

// The tool's own text, with carriage returns before line feeds and the pause prompt that ends every run taken off;
// a run that does not end with the prompt fails the case.
std::string toolText(const std::string& output);

// Every entry of a folder by its UTF-8 name: a regular file by its contents, anything else by its kind.
using FolderState = std::map<std::string, std::string>;
FolderState stateOf(const std::filesystem::path& folder);

// The names in a folder, for folders holding entries that must not be opened, such as a FIFO.
std::set<std::string> namesIn(const std::filesystem::path& folder);

// Checks that each line saying what became of a file holds for folder as the run left it: a name given or kept is
// there, by its exact spelling, and a file said to be gone or named otherwise now is not there under its old name.
// A refusal that a later attempt of the same run takes back for the same file is read from that attempt's lines.
// Every run through the fixture is checked so.
void expectLinesHold(const std::string& text, const std::filesystem::path& folder);

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes bytes as the file name (UTF-8) in the tool's folder.
    void put(const std::string& name, const std::string& bytes);
    void putAll(const FolderState& files);

    // Puts count capsules C0000.CAP, C0001.CAP, ... storing N0000 followed by storedEnding, and so on, each image
    // with its number behind it so that no two are alike; hands back the folder as it is once all are renamed.
    FolderState putNumberedCapsules(int count, const std::string& storedEnding);

    // Moves the tool into folder, made where missing inside the download folder, which becomes the tool's folder.
    void placeToolIn(const std::filesystem::path& folder);

    // Runs the tool and hands back its own text; the run must end normally, with status 0 and nothing on
    // standard error, and nothing may appear beside the tool's folder.
    std::string run(const std::vector<std::string>& arguments = {});

    // Runs the tool as run() does, but with a console window for its output, and hands back the screen's text.
    std::string runInConsole();

    // The tool's folder afterwards, without the tool itself, which must be there unchanged.
    FolderState folderAfter();

    std::filesystem::path root;
    std::filesystem::path toolFolder;
    std::filesystem::path workingFolder;
    std::string toolName;  // UTF-8, as every name the fixture hands out
    std::string toolBytes;
    std::chrono::seconds runLimit = defaultRunLimit;  // how long run() lets the tool take; a case with many files
                                                      // allows more, as a slow emulator may need it
};

}  // namespace e2e
