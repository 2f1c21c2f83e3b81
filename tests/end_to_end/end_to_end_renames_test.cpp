// End-to-end runs of the real executable where renaming is hard or the folder is hostile: a file system that ignores
// case and has no hard links, names that differ only in case, special files, and output that nobody reads.
#include "end_to_end.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <set>
#include <string>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

using e2e::banner;
using e2e::EndToEnd;
using e2e::FolderState;
using fixture::keptNameText;
using fixture::renamedText;

namespace {

// The text of a run in which two capsules store one name: whichever the listing gave first got the name, and the
// other one keeps its own, refused the taken name.
void expectOneOfTwoGotTheName(const std::string& text, const FolderState& after, const std::string& first,
                              const std::string& second)
{
    ASSERT_EQ(after.size(), 2u);
    ASSERT_EQ(after.count("SAME.CAP"), 1u);
    const bool firstWon = after.at("SAME.CAP") == first;
    EXPECT_EQ(after, (firstWon ? FolderState{{"SAME.CAP", first}, {"B.CAP", second}}
                               : FolderState{{"SAME.CAP", second}, {"A.CAP", first}}));
    const std::string winner = firstWon ? "A.CAP" : "B.CAP";
    const std::string loser = firstWon ? "B.CAP" : "A.CAP";
    const std::string won = banner + renamedText(winner, "SAME.CAP");
    ASSERT_EQ(text.find(won), 0u) << text;
    const std::string refused = keptNameText(loser, "SAME.CAP", "a file named SAME.CAP already exists");
    const std::string rest = text.substr(won.size());
    EXPECT_TRUE(rest == refused || rest == refused + renamedText("SAME.CAP", "SAME.CAP")) << rest;
}

// The same cases as everywhere, with the tool and its capsules on the exFAT file system that the test run mounts
// through FUSE: it ignores case, has no hard links and refuses the exclusive rename.
class OnExfat : public EndToEnd {
protected:
    void SetUp() override
    {
        const char* prepared = std::getenv("CORVANTELIS_EXFAT_FOLDER");
        if (prepared == nullptr)
            SKIP_WHERE_UNAVAILABLE("no exFAT file system was prepared for this run (ctest mounts one)");
        const fs::path base = prepared;
        std::string status = fixture::contents(base / "status");
        while (!status.empty() && (status.back() == '\n' || status.back() == '\r'))
            status.pop_back();
        if (status != "mounted")
            SKIP_WHERE_UNAVAILABLE(status.empty() ? "the exFAT mount left no word on how it went" : status);
        EndToEnd::SetUp();
        if (HasFatalFailure())
            return;
        fixture::removeFolder(root);
        root = fixture::freshFolderIn(base / "mount", "corvantelis");
        // The folder must really be on that file system, which shows in hard links being refused.
        std::error_code refused;
        fixture::write(root / "probe", "");
        fs::create_hard_link(root / "probe", root / "probe-link", refused);
        ASSERT_TRUE(refused) << root.string() << " takes hard links, so it is not on the exFAT mount";
        fs::remove(root / "probe");
        toolFolder = root / "download";
        workingFolder = root / "elsewhere";
        fs::create_directories(toolFolder);
        fs::create_directories(workingFolder);
        fs::copy_file(e2e::toolUnderTest(), toolFolder / toolName);
        toolBytes = fixture::contents(toolFolder / toolName);
    }

    void TearDown() override
    {
        if (!root.empty())
            EndToEnd::TearDown();
    }
};

}  // namespace

TEST_F(OnExfat, CapsuleIsRenamedToItsStoredName)
{
    const std::string image = fixture::namedImage("ABCDEFGH.CAP");
    put("X.CAP", image);
    EXPECT_EQ(run(), banner + renamedText("X.CAP", "ABCDEFGH.CAP"));
    EXPECT_EQ(folderAfter(), (FolderState{{"ABCDEFGH.CAP", image}}));
}

// The folder lists the new spelling afterwards, and no temporary name is left behind.
TEST_F(OnExfat, NameThatDiffersOnlyInCaseIsGiven)
{
    struct Case {
        std::string entry;
        std::string stored;
    };
    const Case cases[] = {{"x.cap", "X.CAP"},         {"Bios.Cap", "BIOS.CAP"}, {"UPPER.CAP", "upper.cap"},
                          {"z.cap", "Z.CAP"},         {"a.cap", "A.CAP"},       {"Z.CAP", "z.cap"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry + " storing " + c.stored);
        const std::string image = fixture::namedImage(c.stored);
        put(c.entry, image);
        EXPECT_EQ(run(), banner + renamedText(c.entry, c.stored));
        EXPECT_EQ(folderAfter(), (FolderState{{c.stored, image}}));
        fs::remove(toolFolder / c.stored);
    }
}

TEST_F(OnExfat, NameTakenByAnotherFileIsNotGiven)
{
    struct Case {
        std::string stored;
        std::string other;
    };
    const Case cases[] = {{"TAKEN", "TAKEN"}, {"taken", "TAKEN"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored + " against " + c.other);
        const FolderState before = {{"X.CAP", fixture::namedImage(c.stored)}, {c.other, "not a capsule"}};
        putAll(before);
        EXPECT_EQ(run(), banner + keptNameText("X.CAP", c.stored, "a file named " + c.stored + " already exists"));
        EXPECT_EQ(folderAfter(), before);
        fs::remove(toolFolder / "X.CAP");
        fs::remove(toolFolder / c.other);
    }
}

// The placeholder route's own trace of a cut-off change of case: an empty file under the temporary name.
TEST_F(OnExfat, EmptyFileUnderTheTemporaryNameIsCalledWhatItIs)
{
    const std::string image = fixture::namedImage("X.CAP");
    const FolderState before = {{"x.cap", image}, {"X.CAP.renaming", ""}};
    putAll(before);
    EXPECT_EQ(run(), banner + fixture::emptyTemporaryText("x.cap", "X.CAP"));
    EXPECT_EQ(folderAfter(), before);
}

TEST_F(OnExfat, TwoCapsulesStoringOneNameGiveItToOneOnly)
{
    const std::string first = fixture::namedImage("SAME.CAP") + "first";
    const std::string second = fixture::namedImage("SAME.CAP") + "second";
    put("A.CAP", first);
    put("B.CAP", second);
    const std::string text = run();
    expectOneOfTwoGotTheName(text, folderAfter(), first, second);
}

TEST_F(EndToEnd, NameThatDiffersOnlyInCaseIsGiven)
{
    // The letters at both ends of the alphabet, where a fold that is one off would show.
    for (const char* entry : {"x.cap", "a.cap", "z.cap", "A.cap"}) {
        SCOPED_TRACE(entry);
        std::string stored = entry;
        for (char& c : stored)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        const std::string image = fixture::namedImage(stored);
        put(entry, image);
        EXPECT_EQ(run(), banner + renamedText(entry, stored));
        EXPECT_EQ(folderAfter(), (FolderState{{stored, image}}));
        fs::remove(toolFolder / stored);
    }
}

// The loader turns a file of 4 GiB away however it is reached; a sparse file costs no disk space.
TEST_F(EndToEnd, FileOfExactly4GiBIsNotRenamed)
{
    const std::string image = fixture::namedImage("HUGE.CAP");
    put("BIG.CAP", image);
    fs::resize_file(toolFolder / "BIG.CAP", std::uintmax_t{4} << 30);
    EXPECT_EQ(run(), banner + fixture::notReadWholeText("BIG.CAP"));
    const FolderState after = folderAfter();
    ASSERT_EQ(after.size(), 1u);
    ASSERT_EQ(after.count("BIG.CAP"), 1u);
    EXPECT_EQ(after.at("BIG.CAP").find("<4294967296 bytes starting " + image), 0u);
}

// The smallest file that holds a whole name field: the marker at 0 and the field in its last 12 bytes.
TEST_F(EndToEnd, NameFieldEndingAtTheLastByteIsRead)
{
    const std::string smallest = fixture::image(157, {{0, fixture::biosTag()}, {145, fixture::nameField("LAST.CAP")}});
    put("X.CAP", smallest);
    EXPECT_EQ(run(), banner + "Not found guidTag !!!\n" + renamedText("X.CAP", "LAST.CAP"));
    EXPECT_EQ(folderAfter(), (FolderState{{"LAST.CAP", smallest}}));
    fs::remove(toolFolder / "LAST.CAP");
    const std::string cut = smallest.substr(0, 156);
    put("X.CAP", cut);
    EXPECT_EQ(run(), banner + fixture::noStoredNameText("X.CAP"));
    EXPECT_EQ(folderAfter(), (FolderState{{"X.CAP", cut}}));
}

// Output into a pipe that nobody reads any more neither stops the run nor kills the tool.
TEST_F(EndToEnd, ClosedOutputPipeStopsNothing)
{
    const FolderState expected = putNumberedCapsules(300, "");
    const ToolRun result = runToolIntoClosedPipe((toolFolder / toolName).string(), workingFolder.string(),
                                                 root.string());
    EXPECT_TRUE(result.finished) << "the tool did not end within its time limit";
    EXPECT_EQ(result.exitStatus, 0) << "-1 means a signal ended it";
    EXPECT_EQ(result.errors, "");
    fs::remove(root / "stderr.txt");
    EXPECT_EQ(folderAfter(), expected);
}

#ifndef _WIN32
// A Windows program cannot make two names that differ only in case; a POSIX file system that tells case apart can
// hold both.
TEST_F(EndToEnd, NameThatDiffersOnlyInCaseTakenByAnotherFileIsNotGiven)
{
    const FolderState before = {{"x.cap", fixture::namedImage("X.CAP") + "lower"},
                                {"X.CAP", fixture::namedImage("X.CAP") + "upper"}};
    putAll(before);
    const std::string text = run();
    // X.CAP, already bearing its stored name, counts as renamed, whichever of the two the listing gives first.
    const std::string refused = keptNameText("x.cap", "X.CAP", "a file named X.CAP already exists");
    const std::string kept = renamedText("X.CAP", "X.CAP");
    EXPECT_TRUE(text == banner + refused + kept || text == banner + kept + refused) << text;
    EXPECT_EQ(folderAfter(), before);
}

// Windows file names cannot hold control bytes; POSIX ones can.
TEST_F(EndToEnd, ControlBytesInTheNameOfAFileThatKeepsItAreShownEscaped)
{
    const FolderState before = {{"\x1B[31mX.CAP", fixture::namedImage("TAKEN")}, {"TAKEN", "taken"}};
    putAll(before);
    EXPECT_EQ(run(), banner + keptNameText("\\x1B[31mX.CAP", "TAKEN", "a file named TAKEN already exists"));
    EXPECT_EQ(folderAfter(), before);
}

namespace {

// A process that opens path for writing, which blocks until a reader opens the FIFO, and then says so on a pipe.
struct FifoWriter {
    pid_t pid = -1;
    int said = -1;

    explicit FifoWriter(const std::string& path)
    {
        int ends[2];
        if (pipe(ends) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(ends[0]);
            const int fd = open(path.c_str(), O_WRONLY);
            const char word = fd >= 0 ? 'o' : 'e';
            (void)!write(ends[1], &word, 1);
            _exit(0);
        }
        close(ends[1]);
        said = ends[0];
    }

    // Whether the writer's open has returned within the given time.
    bool opened(int milliseconds) const
    {
        pollfd word{said, POLLIN, 0};
        return poll(&word, 1, milliseconds) > 0;
    }

    ~FifoWriter()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(said);
    }
};

}  // namespace

TEST_F(EndToEnd, FifoIsNeverOpenedSoItsWriterStaysBlocked)
{
    const fs::path fifo = toolFolder / "P.CAP";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const FifoWriter writer(fifo.string());
    ASSERT_GT(writer.pid, 0);
    // Let the writer reach its open first.
    EXPECT_FALSE(writer.opened(200));
    EXPECT_EQ(run(), banner + fixture::notOpenedText("P.CAP", "it is not a regular file"));
    EXPECT_FALSE(writer.opened(200)) << "the tool opened the FIFO";
    EXPECT_EQ(e2e::namesIn(toolFolder), (std::set<std::string>{"P.CAP", toolName}));
}

// A device may act on being opened, so the tool must not open one, named like a capsule or reached through a link
// that is; inotify tells whether anybody opened the device node.
TEST_F(EndToEnd, DeviceIsNeverOpened)
{
    const fs::path node = workingFolder / "device";
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        SKIP_WHERE_UNAVAILABLE("cannot make a device node here (needs root)");
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "through a link" : "directly");
        const fs::path entry = toolFolder / "D.CAP";
        if (throughLink)
            fs::create_symlink(node, entry);
        else
            fs::rename(node, entry);
        const fs::path watched = throughLink ? node : entry;
        const int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(events, 0);
        ASSERT_GE(inotify_add_watch(events, watched.c_str(), IN_OPEN), 0);
        const std::string text = run();
        alignas(inotify_event) char buffer[4096];
        EXPECT_LE(read(events, buffer, sizeof buffer), 0) << "the tool opened the device";
        // The watch does see an open: the test's own.
        const int own = open(watched.c_str(), O_RDONLY);
        EXPECT_GT(read(events, buffer, sizeof buffer), 0);
        close(own);
        close(events);
        EXPECT_EQ(text, banner + (throughLink ? fixture::linkText("D.CAP")
                                              : fixture::notOpenedText("D.CAP", "it is not a regular file")));
        if (!throughLink)
            fs::rename(entry, node);
        else
            fs::remove(entry);
    }
    fs::remove(node);
}

// A program that swaps the capsule's entry with a link to a FIFO as fast as it can (renameat2 with RENAME_EXCHANGE)
// while the tool runs: whichever way each round falls, the FIFO is never opened, and the line says what happened.
// The capsule is renamed and its new name bears it; or the link was renamed in its place, and the line says that
// the file changed and that the new name is now a link (which, listed later, keeps its name as a link); or the
// entry was the link when the tool opened it, and it keeps its name as one.
TEST_F(EndToEnd, RacingSwapWithALinkToAFifoNeverOpensItNorMisnamesTheRenamedFile)
{
    const std::string image = fixture::namedImage("NEW.CAP");
    const fs::path fifo = workingFolder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string renamed = banner + renamedText("X.CAP", "NEW.CAP");
    const std::string changed = banner + fixture::changedText("X.CAP", "NEW.CAP", "a link");
    const std::set<std::string> allowed = {renamed, changed, changed + fixture::linkText("NEW.CAP"),
                                           banner + fixture::linkText("X.CAP")};
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        for (const char* name : {"X.CAP", "NEW.CAP", "swap.lnk"})
            fs::remove(toolFolder / name);
        put("X.CAP", image);
        fs::create_symlink(fifo, toolFolder / "swap.lnk");
        const int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(events, 0);
        ASSERT_GE(inotify_add_watch(events, fifo.c_str(), IN_OPEN), 0);
        const int folderFd = open(toolFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folderFd, 0);
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            while (!stop)
                renameat2(folderFd, "X.CAP", folderFd, "swap.lnk", RENAME_EXCHANGE);
        });
        const std::string text = run();
        stop = true;
        swapper.join();
        close(folderFd);
        alignas(inotify_event) char buffer[4096];
        EXPECT_LE(read(events, buffer, sizeof buffer), 0) << "the tool opened the FIFO";
        close(events);
        EXPECT_EQ(allowed.count(text), 1u) << text;
        // Only a regular file is read here: reading the FIFO would wait for a writer that never comes.
        const auto isRegular = [&](const char* name) {
            struct stat info {};
            return lstat((toolFolder / name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
        };
        const auto isLink = [&](const char* name) {
            struct stat info {};
            return lstat((toolFolder / name).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
        };
        if (text == renamed) {
            ASSERT_TRUE(isRegular("NEW.CAP")) << "said to be renamed, but NEW.CAP is not the capsule";
            EXPECT_EQ(fixture::contents(toolFolder / "NEW.CAP"), image);
        } else if (text.compare(0, changed.size(), changed) == 0) {
            EXPECT_TRUE(isLink("NEW.CAP"));
            ASSERT_TRUE(isRegular("swap.lnk"));
            EXPECT_EQ(fixture::contents(toolFolder / "swap.lnk"), image);
        }
    }
}
#endif
