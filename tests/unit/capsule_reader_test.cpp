// Tests of the capsule file reader: the file scan's messages and result for files made here, and the memory given
// back.
#include "capsule_reader.h"
#include "loaded_file.h"

#include "capsule_fixture.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

using fixture::biosTag;
using fixture::guidTag;
using fixture::image;
using fixture::nameField;

namespace {

// A capsule file on disk for the file scan, removed again by the test.
class ScanCapFile : public ::testing::Test {
protected:
    void SetUp() override { folder = fixture::freshFolder("corvantelis"); }

    void TearDown() override
    {
        // Whatever the scan made of the file, its memory was given back before the scan returned.
        EXPECT_EQ(liveLoadBufferCount(), 0u);
        std::filesystem::remove_all(folder);
    }

    std::string write(const std::string& name, const std::string& bytes)
    {
        fixture::write(folder / name, bytes);
        return (folder / name).string();
    }

    // Runs the file scan and hands back what it printed.
    CapScanResult scanPrinting(const std::string& path, std::string* printed)
    {
        ::testing::internal::CaptureStdout();
        const CapScanResult result = scanCapFile(path.c_str());
        std::fflush(stdout);
        *printed = ::testing::internal::GetCapturedStdout();
        return result;
    }

    std::filesystem::path folder;
};

}  // namespace

TEST_F(ScanCapFile, NamedImagePrintsNothing)
{
    std::string printed;
    const CapScanResult result = scanPrinting(write("X.CAP", fixture::namedImage("ABCDEFGH.CAP")), &printed);
    EXPECT_EQ(result.status, CapScanStatus::nameFound);
    EXPECT_STREQ(result.name, "ABCDEFGH.CAP");
    EXPECT_EQ(printed, "");
}

TEST_F(ScanCapFile, EmptyFileReportsBothTags)
{
    std::string printed;
    const CapScanResult result = scanPrinting(write("EMPTY.CAP", ""), &printed);
    EXPECT_EQ(result.status, CapScanStatus::biosTagNotFound);
    EXPECT_STREQ(result.name, "");
    EXPECT_EQ(printed, "Not found guidTag !!!\nNot found biosTag !!!\nEMPTY.CAP is empty: it holds 0 bytes, as a "
                       "download that did not finish leaves it. Download it again.\n");
}

TEST_F(ScanCapFile, MisalignedGuidIsReportedAndTheNameStillFound)
{
    std::string printed;
    const std::string bytes =
        image(1024, {{68, guidTag()}, {300, biosTag()}, {445, nameField("ABCDEFGH.CAP")}});
    const CapScanResult result = scanPrinting(write("X.CAP", bytes), &printed);
    EXPECT_EQ(result.status, CapScanStatus::nameFound);
    EXPECT_STREQ(result.name, "ABCDEFGH.CAP");
    EXPECT_EQ(printed, "Not found guidTag !!!\n");
}

TEST_F(ScanCapFile, MarkerBeforeTheGuidOnly)
{
    std::string printed;
    const std::string bytes = image(1024, {{16, biosTag()}, {161, nameField("EARLY.CAP")}, {64, guidTag()}});
    const CapScanResult result = scanPrinting(write("X.CAP", bytes), &printed);
    EXPECT_EQ(result.status, CapScanStatus::biosTagNotFound);
    EXPECT_EQ(printed, "Not found biosTag !!!\n");
}

TEST_F(ScanCapFile, MissingFileIsAnOpenFailure)
{
    std::string printed;
    const CapScanResult result = scanPrinting((folder / "MISSING.CAP").string(), &printed);
    EXPECT_EQ(result.status, CapScanStatus::openFailed);
    EXPECT_EQ(printed, "Open BIOS.CAP Fail !!\n");
}

TEST_F(ScanCapFile, FolderIsAnOpenFailure)
{
    std::filesystem::create_directory(folder / "DIR.CAP");
    std::string printed;
    const CapScanResult result = scanPrinting((folder / "DIR.CAP").string(), &printed);
    EXPECT_EQ(result.status, CapScanStatus::openFailed);
    EXPECT_EQ(printed, "Open BIOS.CAP Fail !!\n");
}

TEST_F(ScanCapFile, EmptyPathIsAnOpenFailure)
{
    std::string printed;
    const CapScanResult result = scanPrinting("", &printed);
    EXPECT_EQ(result.status, CapScanStatus::openFailed);
    EXPECT_EQ(printed, "Open BIOS.CAP Fail !!\n");
}
