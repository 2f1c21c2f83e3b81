// Starting the tool under test on Windows: CreateProcess with redirected handles and a bounded wait.
#include "run_tool.h"

#include "test_folder.h"

#include <windows.h>


namespace {

// A run that hangs fails the test instead of the whole suite.
constexpr DWORD timeLimitMilliseconds = 60000;

HANDLE inheritable(const char* path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &security, disposition,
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

}  // namespace

ToolRun runTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& workingFolder, const std::string& outputFolder)
{
    const std::string outputPath = outputFolder + "\\stdout.txt";
    const std::string errorPath = outputFolder + "\\stderr.txt";
    std::string commandLine = quoted(program);
    for (const std::string& argument : arguments)
        commandLine += " " + quoted(argument);

    HANDLE input = inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE output = inheritable(outputPath.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE errors = inheritable(errorPath.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        workingFolder.c_str(), &startup, &process);
    CloseHandle(input);
    CloseHandle(output);
    CloseHandle(errors);
    if (!started)
        return {false, -1, "", ""};

    bool finished = WaitForSingleObject(process.hProcess, timeLimitMilliseconds) == WAIT_OBJECT_0;
    if (!finished) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {finished, static_cast<int>(status), fixture::contents(outputPath), fixture::contents(errorPath)};
}

struct ExclusiveHold {
    HANDLE file;
};

ExclusiveHold* holdWithoutSharing(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : new ExclusiveHold{file};
}

void releaseHold(ExclusiveHold* hold)
{
    CloseHandle(hold->file);
    delete hold;
}

namespace {

// Wine's own export that maps a Windows path to the Unix one; absent on Windows itself.
using UnixFileName = char*(__cdecl*)(const wchar_t*);

UnixFileName wineUnixFileName()
{
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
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
    wchar_t wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH) == 0)
        return path;
    char* unixPath = unixFileName(wide);
    if (unixPath == nullptr)
        return path;
    std::string result = unixPath;
    HeapFree(GetProcessHeap(), 0, unixPath);
    return result;
}

bool runHostCommand(const std::vector<std::string>& words)
{
    if (wineUnixFileName() == nullptr)
        return false;
    // Wine's start command runs a Unix program, which env finds on the host's PATH. start passes quotes on
    // as they stand, so only words that need none can be handed over.
    std::string commandLine = "cmd.exe /c start /wait /unix /usr/bin/env";
    for (const std::string& word : words) {
        if (word.find_first_of(" \t\"") != std::string::npos)
            return false;
        commandLine += " " + word;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    WaitForSingleObject(process.hProcess, timeLimitMilliseconds);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}
