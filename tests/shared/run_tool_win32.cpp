// Starting the tool under test on Windows: CreateProcessW with redirected handles and a bounded wait. Paths and
// words arrive in UTF-8 and are handed to the system's wide calls, never through the ANSI code page.
#include "run_tool.h"

#include "test_folder.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace {

// A helper or host command that hangs fails the test instead of the whole suite.
constexpr DWORD timeLimitMilliseconds = fixture::hangLimit(DWORD{30000});

std::wstring wide(const std::string& text)
{
    if (text.empty())
        return L"";
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), result.data(),
                            length);
    return result;
}

std::string utf8(const std::wstring& text)
{
    if (text.empty())
        return "";
    const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), result.data(),
                            length, nullptr, nullptr);
    return result;
}

HANDLE inheritable(const std::string& path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    return CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &security, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Quotes one word for the command line the way the C runtime splits it again.
std::string quoted(const std::string& word)
{
    std::string text = "\"";
    std::size_t backslashes = 0;
    for (const char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        text.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, '\\');
    return text + "\"";
}

// Starts program with the given handles. Under Wine on a machine under heavy load, starting a process has been
// seen to fail now and then before the program ran at all; such a start is tried again a few times, and only a
// start that keeps failing is reported. A program that started is never started a second time.
BOOL startProcess(const std::string& program, std::wstring& commandLine, const std::string& workingFolder,
                  STARTUPINFOW& startup, PROCESS_INFORMATION& process)
{
    BOOL started = FALSE;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0)
            Sleep(200);
        started = CreateProcessW(wide(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 wide(workingFolder).c_str(), &startup, &process);
    }
    return started;
}

// How a run ended: finished is false when it could not be started or ran past the time limit (it is then
// killed); startError says why a start failed.
struct Ending {
    bool finished;
    int exitStatus;
    std::string startError;
};

// Runs commandLine's program in workingFolder, with standard input on the null device, standard output on the
// inheritable handle output (which is closed here) and standard error into errorPath.
Ending runWithOutput(const std::string& program, const std::string& commandLine, const std::string& workingFolder,
                     HANDLE output, const std::string& errorPath, std::chrono::seconds limit = defaultRunLimit)
{
    HANDLE input = inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE errors = inheritable(errorPath, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    PROCESS_INFORMATION process{};
    std::wstring wideCommandLine = wide(commandLine);
    const BOOL started = startProcess(program, wideCommandLine, workingFolder, startup, process);
    const DWORD startError = started ? 0 : GetLastError();
    CloseHandle(input);
    CloseHandle(output);
    CloseHandle(errors);
    if (!started)
        return {false, -1, "the tool could not be started: error " + std::to_string(startError)};

    // A run that hangs fails the test instead of the whole suite.
    const auto limitMilliseconds = static_cast<DWORD>(std::chrono::milliseconds(limit).count());
    const bool finished = WaitForSingleObject(process.hProcess, limitMilliseconds) == WAIT_OBJECT_0;
    if (!finished) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {finished, static_cast<int>(status), ""};
}

}  // namespace

ToolRun runTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& workingFolder, const std::string& outputFolder, std::chrono::seconds limit)
{
    const std::string outputPath = outputFolder + "\\stdout.txt";
    const std::string errorPath = outputFolder + "\\stderr.txt";
    std::string commandLine = quoted(program);
    for (const std::string& argument : arguments)
        commandLine += " " + quoted(argument);
    HANDLE output = inheritable(outputPath, GENERIC_WRITE, CREATE_ALWAYS);
    const Ending ending = runWithOutput(program, commandLine, workingFolder, output, errorPath, limit);
    return {ending.finished, ending.exitStatus, fixture::contents(std::filesystem::u8path(outputPath)),
            ending.startError + fixture::contents(std::filesystem::u8path(errorPath))};
}

struct ExclusiveHold {
    HANDLE process;
    HANDLE input;  // the helper's standard input; closing it lets the helper go
};

// The helper program built beside this test program.
std::string holderPath()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::string text = utf8(std::wstring(path, length < MAX_PATH ? length : 0));
    return text.substr(0, text.rfind('\\') + 1) + "hold_file.exe";
}

namespace {

ExclusiveHold* holdWith(const std::string& access, const std::string& path)
{
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    HANDLE inputRead = nullptr;
    HANDLE inputWrite = nullptr;
    HANDLE outputRead = nullptr;
    HANDLE outputWrite = nullptr;
    if (!CreatePipe(&inputRead, &inputWrite, &security, 0))
        return nullptr;
    if (!CreatePipe(&outputRead, &outputWrite, &security, 0)) {
        CloseHandle(inputRead);
        CloseHandle(inputWrite);
        return nullptr;
    }
    SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead;
    startup.hStdOutput = outputWrite;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const std::string helper = holderPath();
    std::wstring commandLine = wide(quoted(helper) + " " + access + " " + quoted(path));
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(wide(helper).c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(inputRead);
    CloseHandle(outputWrite);
    // The helper says "held" once the file is open; anything else, or nothing, means it could not hold it.
    char said[8] = {};
    DWORD got = 0;
    const bool held = started && ReadFile(outputRead, said, 4, &got, nullptr) && got == 4 &&
                      std::string(said, 4) == "held";
    CloseHandle(outputRead);
    if (!started) {
        CloseHandle(inputWrite);
        return nullptr;
    }
    CloseHandle(process.hThread);
    auto* hold = new ExclusiveHold{process.hProcess, inputWrite};
    if (!held) {
        releaseHold(hold);
        return nullptr;
    }
    return hold;
}

}  // namespace

ExclusiveHold* holdWithoutSharing(const std::string& path)
{
    return holdWith("read", path);
}

ExclusiveHold* holdForRemoval(const std::string& path)
{
    return holdWith("delete", path);
}

void releaseHold(ExclusiveHold* hold)
{
    CloseHandle(hold->input);
    WaitForSingleObject(hold->process, timeLimitMilliseconds);
    CloseHandle(hold->process);
    delete hold;
}

namespace {

// Wine's own export that maps a Windows path to the Unix one; absent on Windows itself.
using UnixFileName = char*(__cdecl*)(const wchar_t*);

UnixFileName wineUnixFileName()
{
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel == nullptr ? nullptr
                             : reinterpret_cast<UnixFileName>(
                                   reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
}

}  // namespace

std::string hostPath(const std::string& path)
{
    const UnixFileName unixFileName = wineUnixFileName();
    if (unixFileName == nullptr)
        return path;
    const std::wstring widePath = wide(path);
    if (widePath.empty())
        return path;
    char* unixPath = unixFileName(widePath.c_str());
    if (unixPath == nullptr)
        return path;
    std::string result = unixPath;
    HeapFree(GetProcessHeap(), 0, unixPath);
    return result;
}

bool underForeignHost()
{
    return wineUnixFileName() != nullptr;
}

namespace {

// Quotes one word for the POSIX shell.
std::string shellQuoted(const std::string& word)
{
    std::string text = "'";
    for (const char c : word)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

}  // namespace

bool runHostCommand(const std::vector<std::string>& words)
{
    if (wineUnixFileName() == nullptr)
        return false;
    // Wine's start command runs a Unix program but returns before it ends, and passes no exit status back. So
    // the command runs inside a host shell script that then writes its status into a file, and that file is
    // waited for: once it is there, the command has finished and its effects are in place.
    std::error_code error;
    const std::filesystem::path folder = fixture::freshFolder("corvantelis-host");
    const std::filesystem::path script = folder / "command.sh";
    const std::filesystem::path status = folder / "status";
    const std::string written = hostPath((folder / "status.tmp").u8string());
    std::string text;
    for (const std::string& word : words)
        text += shellQuoted(word) + " ";
    text += "</dev/null >/dev/null 2>&1\necho $? >" + shellQuoted(written) + "\nmv " + shellQuoted(written) + " " +
            shellQuoted(hostPath(status.u8string())) + "\n";
    fixture::write(script, text);
    // start takes the script's path as one word, so it must hold no space or quote; the temporary folder's has none.
    const std::string commandLine = "cmd.exe /c start /wait /unix /bin/sh " + hostPath(script.u8string());
    bool finished = false;
    if (commandLine.find_first_of(" \t\"", std::string("cmd.exe /c start /wait /unix /bin/sh ").size()) ==
        std::string::npos) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        std::wstring wideCommandLine = wide(commandLine);
        if (CreateProcessW(nullptr, wideCommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &process)) {
            WaitForSingleObject(process.hProcess, timeLimitMilliseconds);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            finished = fixture::waitUntil([&] { return std::filesystem::exists(status, error); },
                                          std::chrono::milliseconds(timeLimitMilliseconds));
        }
    }
    const bool succeeded = finished && fixture::contents(status) == "0\n";
    std::filesystem::remove_all(folder, error);
    return succeeded;
}

ToolRun runToolIntoClosedPipe(const std::string& program, const std::string& workingFolder,
                              const std::string& outputFolder)
{
    const std::string errorPath = outputFolder + "\\stderr.txt";
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    HANDLE pipeRead = nullptr;
    HANDLE pipeWrite = nullptr;
    if (!CreatePipe(&pipeRead, &pipeWrite, &security, 0))
        return {false, -1, "", ""};
    CloseHandle(pipeRead);
    const Ending ending = runWithOutput(program, quoted(program), workingFolder, pipeWrite, errorPath);
    return {ending.finished, ending.exitStatus, "",
            ending.startError + fixture::contents(std::filesystem::u8path(errorPath))};
}

namespace {

// The text a terminal shows of what it was sent: control sequences (CSI and OSC) dropped, and the carriage returns
// before a line feed, which the console sends and the terminal adds, folded into the line feed.
std::string screenText(const std::string& sent)
{
    std::string text;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (sent[i] == '\x1B' && i + 1 < sent.size() && sent[i + 1] == '[') {
            i += 2;
            while (i < sent.size() && (static_cast<unsigned char>(sent[i]) < 0x40 || sent[i] > 0x7E))
                ++i;
        } else if (sent[i] == '\x1B' && i + 1 < sent.size() && sent[i + 1] == ']') {
            while (i < sent.size() && sent[i] != '\x07')
                ++i;
        } else if (sent[i] == '\r') {
            std::size_t next = i;
            while (next < sent.size() && sent[next] == '\r')
                ++next;
            if (next < sent.size() && sent[next] == '\n')
                i = next - 1;
            else
                text += sent[i];
        } else {
            text += sent[i];
        }
    }
    return text;
}

}  // namespace

ToolRun runToolInConsole(const std::string& program, const std::string& workingFolder,
                         const std::string& outputFolder)
{
    if (!underForeignHost())
        return {false, -1, "", "no host here to give the program a console"};
    const std::string transcript = outputFolder + "\\console.txt";
    // Within the limit of the host command that runs it, which is longer.
    const std::string consoleLimit = std::to_string(fixture::hangLimit(std::chrono::seconds(25)).count());
    const bool ran = runHostCommand({"sh", CORVANTELIS_CONSOLE_DRIVER, hostPath(transcript), hostPath(workingFolder),
                                     CORVANTELIS_WINE_RUN, CORVANTELIS_WINE_PREFIX, hostPath(program), consoleLimit});
    const std::string sent = fixture::contents(std::filesystem::u8path(transcript));
    std::error_code error;
    std::filesystem::remove(std::filesystem::u8path(transcript), error);
    return {ran, ran ? 0 : -1, screenText(sent), ""};
}

struct HeldRun {
    HANDLE process;
    HANDLE input;  // the writing end of the run's standard input
    std::string outputPath;
    std::string errorPath;
};

HeldRun* startToolWithInputHeld(const std::string& program, const std::string& workingFolder,
                                const std::string& outputFolder)
{
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    HANDLE inputRead = nullptr;
    HANDLE inputWrite = nullptr;
    if (!CreatePipe(&inputRead, &inputWrite, &security, 0))
        return nullptr;
    SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
    auto* run = new HeldRun{nullptr, inputWrite, outputFolder + "\\stdout.txt", outputFolder + "\\stderr.txt"};
    HANDLE output = inheritable(run->outputPath, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE errors = inheritable(run->errorPath, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    PROCESS_INFORMATION process{};
    std::wstring commandLine = wide(quoted(program));
    const BOOL started = startProcess(program, commandLine, workingFolder, startup, process);
    CloseHandle(inputRead);
    CloseHandle(output);
    CloseHandle(errors);
    if (!started) {
        CloseHandle(inputWrite);
        delete run;
        return nullptr;
    }
    CloseHandle(process.hThread);
    run->process = process.hProcess;
    return run;
}

std::string outputSoFar(const HeldRun* run)
{
    return fixture::contents(std::filesystem::u8path(run->outputPath));
}

ToolRun endHeldRun(HeldRun* run)
{
    DWORD written = 0;
    const bool typed = WriteFile(run->input, "k", 1, &written, nullptr) && written == 1;
    CloseHandle(run->input);
    const bool ended = WaitForSingleObject(run->process, timeLimitMilliseconds) == WAIT_OBJECT_0;
    if (!ended) {
        TerminateProcess(run->process, 1);
        WaitForSingleObject(run->process, INFINITE);
    }
    DWORD status = 0;
    GetExitCodeProcess(run->process, &status);
    CloseHandle(run->process);
    ToolRun result{ended && typed, static_cast<int>(status),
                   fixture::contents(std::filesystem::u8path(run->outputPath)),
                   fixture::contents(std::filesystem::u8path(run->errorPath))};
    delete run;
    return result;
}
