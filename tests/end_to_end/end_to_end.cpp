// The end-to-end fixture and the test program's entry point, which takes the tool's path as its one argument.
#include "end_to_end.h"

#include "file_report.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace e2e {

namespace {

fs::path toolPath;

// Every run ends with the platform's pause prompt, in the platform's own words ("Press any key to continue
// . . . " on Windows and in the POSIX build, "Press any key to continue... " under Wine).
const std::string pausePromptStart = "Press any key to continue";

std::string withoutCarriageReturns(const std::string& text)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        plain += text[i];
    }
    return plain;
}

// Files larger than this are described by their size and first bytes rather than read whole.
constexpr std::uintmax_t wholeContentsLimit = 16u << 20;

std::string describe(const fs::directory_entry& entry)
{
    const fs::file_status status = entry.symlink_status();
    if (fs::is_directory(status))
        return "<folder>";
    if (!fs::is_regular_file(status))
        return "<other>";
    const std::uintmax_t size = entry.file_size();
    if (size <= wholeContentsLimit)
        return fixture::contents(entry.path());
    return "<" + std::to_string(size) + " bytes starting " + fixture::prefix(entry.path(), 4096) + ">";
}

// A name as the console line shows it, with each \\xHH escape turned back into its byte.
std::string unescaped(const std::string& shown)
{
    std::string name;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown.compare(i, 2, "\\x") == 0 && i + 4 <= shown.size() &&
            std::isxdigit(static_cast<unsigned char>(shown[i + 2])) != 0 &&
            std::isxdigit(static_cast<unsigned char>(shown[i + 3])) != 0) {
            name += static_cast<char>(std::stoi(shown.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            name += shown[i];
        }
    }
    return name;
}

// The names that line fills into the words of kind, when it is a line of that kind: each %s of the words is the
// text up to the words that follow it, the last one up to the line's end.
bool namesInLine(const std::string& line, ReportLine kind, std::vector<std::string>* names)
{
    std::string words = reportLineWords(kind);
    words.erase(words.find_last_not_of('\n') + 1);
    std::vector<std::string> pieces;
    for (std::size_t from = 0;;) {
        const std::size_t mark = words.find("%s", from);
        pieces.push_back(words.substr(from, mark == std::string::npos ? std::string::npos : mark - from));
        if (mark == std::string::npos)
            break;
        from = mark + 2;
    }
    if (pieces.size() == 1 || line.compare(0, pieces[0].size(), pieces[0]) != 0)
        return false;
    names->clear();
    std::size_t at = pieces[0].size();
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        std::size_t end = line.find(piece, at);
        if (i + 1 == pieces.size()) {
            end = line.size() < at + piece.size() ? std::string::npos : line.size() - piece.size();
            if (end == std::string::npos || line.compare(end, piece.size(), piece) != 0)
                return false;
        }
        if (end == std::string::npos)
            return false;
        names->push_back(line.substr(at, end - at));
        at = end + piece.size();
    }
    return !names->front().empty();
}

// Whether a line of kind says that the file named first keeps its name, as every such line begins.
bool keepsItsName(ReportLine kind)
{
    return std::string(reportLineWords(kind)).rfind("%s keeps its name: ", 0) == 0;
}

}  // namespace

void expectLinesHold(const std::string& text, const fs::path& folder)
{
    const std::set<std::string> names = namesIn(folder);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        std::vector<std::string> filled;
        for (const ReportLine kind : reportLineKinds) {
            if (!namesInLine(line, kind, &filled))
                continue;
            const std::string name = unescaped(filled[0]);
            if (kind == ReportLine::renamed) {
                EXPECT_EQ(names.count(filled[0]), 1u)
                    << "said to be renamed to " << filled[0] << ", which is not in the folder";
            } else if (keepsItsName(kind)) {
                // A refusal that a later attempt of the same run takes back is read from that attempt's lines.
                const bool takenUpAgain = text.find("\n" + filled[0] + " ===> ", start - 1) != std::string::npos;
                // A Unix name holding \, / or : is listed to a Windows program under another spelling, if at all.
#ifdef _WIN32
                const bool unspellable = name.find_first_of("\\/:") != std::string::npos;
#else
                const bool unspellable = false;
#endif
                EXPECT_TRUE(takenUpAgain || unspellable || names.count(name) == 1)
                    << "said to keep its name, but not in the folder: " << line;
            } else if (kind == ReportLine::gone || kind == ReportLine::goneBeforeOpen) {
                EXPECT_EQ(names.count(name), 0u) << "said to be gone, but in the folder: " << line;
            } else if (kind == ReportLine::leftTemporaryName) {
                EXPECT_EQ(names.count(filled[1]), 1u) << "said to be named so now, but not in the folder: " << line;
                EXPECT_EQ(names.count(name), 0u) << "said to be named otherwise now, but in the folder: " << line;
            }
            break;
        }
    }
}

const fs::path& toolUnderTest()
{
    return toolPath;
}

const std::string banner =
    "\n"
    "-------------------------------------------------------------------------------\n"
    "*                                                                             *\n"
    "*                                  Corvantelis                                *\n"
    "*                                                                             *\n"
    "-------------------------------------------------------------------------------\n"
    "\n";

const std::string noCapsule = "Open BIOS.CAP Fail !!\n";

std::string toolText(const std::string& output)
{
    const std::string text = withoutCarriageReturns(output);
    const std::size_t prompt = text.rfind(pausePromptStart);
    const bool atLineStart = prompt != std::string::npos && (prompt == 0 || text[prompt - 1] == '\n');
    const std::size_t lineEnd = atLineStart ? text.find('\n', prompt) : std::string::npos;
    if (!atLineStart || (lineEnd != std::string::npos && lineEnd != text.size() - 1)) {
        ADD_FAILURE() << "the run did not end with the pause prompt:\n" << text;
        return text;
    }
    return text.substr(0, prompt);
}

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().u8string());
    return names;
}

FolderState stateOf(const fs::path& folder)
{
    FolderState state;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        state[entry.path().filename().u8string()] = describe(entry);
    return state;
}

void EndToEnd::SetUp()
{
    ASSERT_FALSE(toolPath.empty()) << "no tool under test was given";
    root = fixture::freshFolder("corvantelis");
    toolFolder = root / "download";
    workingFolder = root / "elsewhere";
    fs::create_directories(toolFolder);
    fs::create_directories(workingFolder);
    toolName = toolPath.filename().u8string();
    fs::copy_file(toolPath, toolFolder / fs::u8path(toolName));
    toolBytes = fixture::contents(toolFolder / fs::u8path(toolName));
#ifndef _WIN32
    // The POSIX build shows names by the locale's character set; the cases expect UTF-8 unless they say otherwise.
    // Under Wine the Windows build gets its locale from the wrapper that starts the tests.
    setenv("LC_ALL", "C.UTF-8", 1);
#endif
}

void EndToEnd::TearDown()
{
    fixture::removeFolder(root);
}

void EndToEnd::put(const std::string& name, const std::string& bytes)
{
    fixture::write(toolFolder / fs::u8path(name), bytes);
}

FolderState EndToEnd::putNumberedCapsules(int count, const std::string& storedEnding)
{
    FolderState renamed;
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(10000 + i).substr(1);
        const std::string image = fixture::namedImage("N" + number + storedEnding) + number;
        put("C" + number + ".CAP", image);
        renamed["N" + number + storedEnding] = image;
    }
    return renamed;
}

void EndToEnd::placeToolIn(const fs::path& folder)
{
    fs::create_directories(folder);
    fs::rename(toolFolder / fs::u8path(toolName), folder / fs::u8path(toolName));
    toolFolder = folder;
}

void EndToEnd::putAll(const FolderState& files)
{
    for (const auto& [name, bytes] : files)
        put(name, bytes);
}

namespace {

// What every run must leave: nothing beside the tool's folder but the captured streams.
void expectNothingBeside(const fs::path& root)
{
    FolderState rootState = stateOf(root);
    EXPECT_EQ(rootState.erase("download"), 1u);
    EXPECT_EQ(rootState.erase("elsewhere"), 1u);
    rootState.erase("stdout.txt");
    rootState.erase("stderr.txt");
    EXPECT_TRUE(rootState.empty()) << "a file appeared beside the tool's folder";
}

}  // namespace

#ifdef _WIN32
std::string EndToEnd::runInConsole()
{
    const ToolRun result =
        runToolInConsole((toolFolder / fs::u8path(toolName)).u8string(), workingFolder.u8string(), root.u8string());
    EXPECT_TRUE(result.finished) << "the console run did not end, or not with status 0: " << result.errors;
    expectNothingBeside(root);
    const std::string text = toolText(result.output);
    expectLinesHold(text, toolFolder);
    return text;
}
#endif

std::string EndToEnd::run(const std::vector<std::string>& arguments)
{
    const ToolRun result = runTool((toolFolder / fs::u8path(toolName)).u8string(), arguments,
                                   workingFolder.u8string(), root.u8string(), runLimit);
    EXPECT_TRUE(result.finished) << "the tool did not end within its time limit";
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.errors, "");
    expectNothingBeside(root);
    const std::string text = toolText(result.output);
    expectLinesHold(text, toolFolder);
    return text;
}

FolderState EndToEnd::folderAfter()
{
    FolderState state = stateOf(toolFolder);
    EXPECT_EQ(state[toolName], toolBytes);
    state.erase(toolName);
    return state;
}

}  // namespace e2e

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the cases needs no tool, so that the build can register each case as a test of its own.
    if (argc == 2) {
        e2e::toolPath = fs::absolute(argv[1]);
    } else if (argc != 1 || !GTEST_FLAG_GET(list_tests)) {
        std::fprintf(stderr, "usage: end_to_end_tests [GTEST-FLAG...] PATH-OF-THE-TOOL\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
