// A helper for the end-to-end tests on Windows: another program that holds a file open, as an editor would.
// Usage: hold_file read|delete PATH. It opens PATH for reading, or with the access a pending move or delete asks
// for, says "held" on standard output, and keeps it open until its standard input ends. It shares the file fully,
// so that only an opener that itself asks for no sharing is kept out: the tool must be such an opener.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
        return 2;
    const DWORD access = std::wcscmp(argv[1], L"delete") == 0 ? DELETE | FILE_READ_ATTRIBUTES : GENERIC_READ;
    HANDLE file = CreateFileW(argv[2], access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    char buffer[64];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
    CloseHandle(file);
    return 0;
}
