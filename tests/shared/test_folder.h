// Fresh folders and whole-file reads for the tests that touch the real file system.
#pragma once

#include "time_limits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>

namespace fixture {

// The path in the form the system takes as it stands: on Windows a drive's absolute path with \\?\ before it, so
// that a test writes and reads a file named nul.CAP or COM1.CAP rather than the device, as the tool does.
inline std::filesystem::path exactPath(const std::filesystem::path& path)
{
#ifdef _WIN32
    const std::wstring wide = path.lexically_normal().wstring();
    if (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\')
        return L"\\\\?\\" + wide;
#endif
    return path;
}

// All bytes of the file at path; empty when it cannot be read.
inline std::string contents(const std::filesystem::path& path)
{
    std::ifstream in(exactPath(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first count bytes of the file at path, or fewer where it is shorter.
inline std::string prefix(const std::filesystem::path& path, std::size_t count)
{
    std::ifstream in(exactPath(path), std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// Writes bytes as the whole of the file at path.
inline void write(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(exactPath(path), std::ios::binary) << bytes;
}

// An empty folder inside base, made anew for every test and named after it, with a random part so that two runs of
// the suite at once, or a folder left by an earlier run, never meet.
inline std::filesystem::path freshFolderIn(const std::filesystem::path& base, const std::string& prefix)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::random_device entropy;
    std::mt19937_64 random((std::uint64_t{entropy()} << 32) ^ entropy() ^
                           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (;;) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        const std::filesystem::path folder =
            base / (prefix + "-" + info->test_suite_name() + "-" + info->name() + "-" + suffix);
        // create_directory reports false for a folder that exists already, so the folder is this run's own.
        if (std::filesystem::create_directory(folder))
            return folder;
    }
}

// An empty folder of the test's own in the system's temporary folder.
inline std::filesystem::path freshFolder(const std::string& prefix)
{
    return freshFolderIn(std::filesystem::temp_directory_path(), prefix);
}

// Polls until done() holds, for at most the given time; whether it came to hold. For effects that another
// process brings about without telling when, such as a host command started from under Wine.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = hangLimit(std::chrono::milliseconds(10000)))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Removes a test's folder. Under Wine a removal can fail for a moment after the files in the folder were deleted,
// since Wine deletes them when their last handle closes; so a failed removal is tried again for a few seconds,
// and a folder that still cannot be removed fails the test once rather than throwing or retrying for ever.
inline void removeFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    const auto removed = [&] {
        error.clear();
        std::filesystem::remove_all(folder, error);
        return !error;
    };
    if (!removed())
        waitUntil(removed, hangLimit(std::chrono::milliseconds(5000)));
    EXPECT_FALSE(error) << "could not remove " << folder.u8string() << ": " << error.message();
}

// Whether the suite runs where every case can run (as root, with Wine, FUSE and loop devices), as the full test
// command says when it finds them; a case that lacks what it needs then fails instead of skipping.
inline bool everyCaseMustRun()
{
    const char* value = std::getenv("CORVANTELIS_EVERY_CASE_MUST_RUN");
    return value != nullptr && std::string(value) == "1";
}

}  // namespace fixture

// Skips a case that needs what this machine lacks (root, a host command, a kind of file system), with the reason;
// where every case must run, it fails the case instead. A skip that states a fact of the platform itself, which
// no machine changes, uses GTEST_SKIP directly.
#define SKIP_WHERE_UNAVAILABLE(reason)                                                         \
    do {                                                                                       \
        if (fixture::everyCaseMustRun())                                                       \
            FAIL() << "this case must run here, but: " << (reason);                            \
        GTEST_SKIP() << (reason);                                                              \
    } while (false)
