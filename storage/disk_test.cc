// The program's own files told apart from any other by what they are on
// disk: a REPORT.TXT that is a link to one of them is one of them.
#include "storage/disk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/test.h"

namespace {

struct KeptCase {
    const char* what;
    const char* data;    // the book's path as the program names it
    const char* target;  // what REPORT.TXT is another name of ("": a file of its own)
    bool hard;           // a hard link, else a symbolic link
    int16_t kept;
};

class KeptFiles : public ::testing::TestWithParam<KeptCase> {
protected:
    void SetUp() override {
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(tmp_.dir);
        std::filesystem::create_directory("shared");
        for (const char* name : {"HRTHOLD.DAT", "HRTHOLD.007", ".HRTHOLD.DAT.tmp", ".hrthold.lock", "notes.txt",
                                 "shared/HRTHOLD.DAT", "shared/.HRTHOLD.DAT.old", "shared/notes.txt"})
            write_file(name, "x");
        ASSERT_EQ(symlink("shared/HRTHOLD.DAT", "LINKED.DAT"), 0);
    }
    void TearDown() override { std::filesystem::current_path(old_cwd_); }

    ScopedTempDir tmp_{"hh-kept"};
    std::filesystem::path old_cwd_;
};

TEST_P(KeptFiles, ByDeviceAndInode) {
    const KeptCase& c = GetParam();
    if (c.target[0] == '\0') {
        write_file("REPORT.TXT", "old report");
    } else if (c.hard) {
        ASSERT_EQ(link(c.target, "REPORT.TXT"), 0);
    } else {
        ASSERT_EQ(symlink(c.target, "REPORT.TXT"), 0);
    }
    int fd = open("REPORT.TXT", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(disk_is_own(fd, c.data, ".hrthold.lock"), c.kept);
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, KeptFiles,
    ::testing::Values(KeptCase{"FileOfItsOwn", "HRTHOLD.DAT", "", false, 0},
                      KeptCase{"SymlinkToBook", "HRTHOLD.DAT", "HRTHOLD.DAT", false, 1},
                      KeptCase{"HardLinkToBook", "HRTHOLD.DAT", "HRTHOLD.DAT", true, 1},
                      KeptCase{"HardLinkToNumberedCopy", "HRTHOLD.DAT", "HRTHOLD.007", true, 1},
                      KeptCase{"SymlinkToTemporary", "HRTHOLD.DAT", ".HRTHOLD.DAT.tmp", false, 1},
                      KeptCase{"HardLinkToLock", "HRTHOLD.DAT", ".hrthold.lock", true, 1},
                      KeptCase{"HardLinkToAnOrdinaryFile", "HRTHOLD.DAT", "notes.txt", true, 0},
                      // The book is a link into another folder: that folder's files are the program's too.
                      KeptCase{"LinkedBookItself", "LINKED.DAT", "shared/HRTHOLD.DAT", true, 1},
                      KeptCase{"LinkedBooksHelperFile", "LINKED.DAT", "shared/.HRTHOLD.DAT.old", true, 1},
                      KeptCase{"LinkedBooksFolderOrdinaryFile", "LINKED.DAT", "shared/notes.txt", false, 0}),
    [](const ::testing::TestParamInfo<KeptCase>& p) { return std::string(p.param.what); });

}  // namespace
