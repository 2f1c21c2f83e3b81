// The Windows calls the Windows platform layer makes, gathered in one table so that tests can stand in for them.
#pragma once

#include <windows.h>

#include <cstdlib>

// Each entry behaves as the Windows call of its name and has that call's very type; the tool only ever uses the
// real ones, and a test replaces single entries to give faults or to count handles, then puts the table back. A
// call the layer starts to make gets an entry here and a line in realWin32Calls, and is made through the table.
struct Win32Calls {
    decltype(&::GetStdHandle) getStdHandle;
    decltype(&::GetConsoleMode) getConsoleMode;
    decltype(&::WriteConsoleW) writeConsoleW;
    decltype(&::GetModuleFileNameW) getModuleFileNameW;
    decltype(&::GetLastError) getLastError;
    decltype(&::FindFirstFileW) findFirstFileW;
    decltype(&::FindNextFileW) findNextFileW;
    decltype(&::FindClose) findClose;
    decltype(&::CreateFileW) createFileW;
    decltype(&::CloseHandle) closeHandle;
    decltype(&::GetFileType) getFileType;
    decltype(&::GetFileInformationByHandle) getFileInformationByHandle;
    decltype(&::GetFileInformationByHandleEx) getFileInformationByHandleEx;
    decltype(&::ReadFile) readFile;
    decltype(&::GetFileAttributesW) getFileAttributesW;
    decltype(&::GetFileAttributesExW) getFileAttributesExW;
    decltype(&::MoveFileExW) moveFileExW;
    decltype(&::FormatMessageW) formatMessageW;
    decltype(&::SetFileInformationByHandle) setFileInformationByHandle;
    decltype(&::GetFinalPathNameByHandleW) getFinalPathNameByHandleW;
    decltype(&::LCMapStringEx) lcMapStringEx;
    decltype(&::CreateMutexW) createMutexW;
    decltype(&::WaitForSingleObject) waitForSingleObject;
    decltype(&::ReleaseMutex) releaseMutex;
    decltype(&::Sleep) sleep;
    // Not a Windows call but the C library's, which starts the command interpreter for the pause.
    decltype(&std::system) system;
};

// The table in use; it starts out holding the real calls.
extern Win32Calls win32Calls;

// The real calls, for a test to put back what it replaced.
Win32Calls realWin32Calls() noexcept;
