// A test program that ends before it finishes, on purpose, as its argument says: "fault" by an access no handler
// takes, "quit" by leaving at once with status 0, "quit-after-child" likewise once a child of its own (this program
// again, told "finish") has finished; so that the harness is shown to fail a run that ended so, and never to count a
// child's finish for the program that started it.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// Runs this program again with the argument "finish" and waits for it to end.
void runChildThatFinishes()
{
    wchar_t program[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        std::abort();
    wchar_t commandLine[MAX_PATH + 16] = L"\"";
    std::wcscat(commandLine, program);
    std::wcscat(commandLine, L"\" finish");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
        std::abort();
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "quit") == 0)
        std::_Exit(0);
    if (argc > 1 && std::strcmp(argv[1], "quit-after-child") == 0) {
        runChildThatFinishes();
        std::_Exit(0);
    }
    if (argc > 1 && std::strcmp(argv[1], "fault") == 0) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    return 0;
}
