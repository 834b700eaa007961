#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "screens/printer.h"
#include "screens/report_screen.h"
#include "tests/screen_fixture.h"

namespace {

// Puts a fake `lp` first on PATH for the life of the test. The fake copies its
// standard input to lp.out in the test folder and exits with the given status.
class ReportTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        const char* path = std::getenv("PATH");
        old_path_ = path ? path : "";
        std::filesystem::create_directory(tmp_.path("bin"));
        setenv("PATH", (tmp_.path("bin") + ":" + old_path_).c_str(), 1);
        room("Den");
        item("Den", "Sofa", "Furniture", 49900, "", "2020-05-01", "");
        item("Den", "Rug", "", NOT_VALUED);
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        ScreenTest::TearDown();
    }
    void fake_lp(const std::string& body) {
        std::string p = tmp_.path("bin/lp");
        write_file(p, "#!/bin/sh\n" + body + "\n");
        chmod(p.c_str(), 0755);
    }
    void recording_lp(int status) {
        fake_lp("cat > '" + tmp_.path("lp.out") + "'\necho noise; echo more noise >&2\nexit " + std::to_string(status));
    }
    // Only the fake folder and the system folders without lp: "lp" cannot be found.
    void no_lp() { setenv("PATH", (tmp_.path("bin")).c_str(), 1); }

    void expect_top_rows() {
        EXPECT_EQ(row(3), "  THE INSURANCE REPORT");
        EXPECT_EQ(row(6), "  One clean plain-text report: every room, every item,");
        EXPECT_EQ(row(7), "  serial numbers, values, honest totals. It is written");
        EXPECT_EQ(row(8), "  to REPORT.TXT in this folder - open it in any editor,");
        EXPECT_EQ(row(9), "  copy it to a floppy, keep it somewhere safe.");
        EXPECT_EQ(text_attr(9), GREY);
        EXPECT_EQ(row(10), "");
    }

    std::string old_path_;
};

const char* const EXPECTED_REPORT =
    "HEARTHOLD - HOME INVENTORY REPORT\r\n"
    "Brellin Studios\r\n"
    "==================================================\r\n"
    "Room: Den\r\n"
    "  Sofa [Furniture] $499.00\r\n"
    "    Serial (none) - Purchased 2020-05-01\r\n"
    "  Rug [] NOT VALUED\r\n"
    "  Room total: 2 items, 1 valued, 1 not valued, valued total $499.00\r\n"
    "==================================================\r\n"
    "WHOLE HOUSE: 2 items, 1 valued, 1 not valued, valued total $499.00\r\n"
    "Not valued items are counted above as NOT VALUED and are\r\n"
    "never included in any total.\r\n";

struct DeclineCase {
    const char* what;
    std::vector<int> keys;  // the answer and the pause key (an extended key brings both)
    const char* echoed;
};

class ReportDecline : public ReportTest, public ::testing::WithParamInterface<DeclineCase> {};

TEST_P(ReportDecline, WritesReportSendsNothing) {
    recording_lp(0);
    for (int k : GetParam().keys) con_headless_key(k);
    screen_report();
    expect_top_rows();
    EXPECT_EQ(row(11), "  REPORT.TXT written.");
    EXPECT_EQ(text_attr(11), LGREEN);
    EXPECT_EQ(row(12), "");
    EXPECT_EQ(row(13), std::string("  Send it to the printer on LPT1 now? (Y/N):") + GetParam().echoed);
    EXPECT_EQ(row(14), "");
    EXPECT_EQ(row(15), "  Press any key for the main menu...");
    EXPECT_EQ(text_attr(15), YELLOW);
    EXPECT_EQ(read_file(REPORT_FILE_NAME), EXPECTED_REPORT);
    EXPECT_EQ(read_file("lp.out"), "<missing>") << "nothing was sent";
}

INSTANTIATE_TEST_SUITE_P(Answers, ReportDecline,
                         ::testing::Values(DeclineCase{"SmallN", {'n', 'k'}, " n"},
                                           DeclineCase{"Enter", {13, 'k'}, ""},
                                           DeclineCase{"Esc", {27, 'k'}, ""},
                                           DeclineCase{"OtherLetter", {'x', 'k'}, " x"},
                                           // The 0 answers no; its second code ends the pause.
                                           DeclineCase{"ExtendedKey", {0, 72}, ""}),
                         CaseName());

struct PrintCase {
    const char* what;
    char answer;
    int lp;  // -1: no lp at all; else the fake's exit status
    bool sent;
};

class ReportPrint : public ReportTest, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(ReportPrint, SentOrTwoRedLines) {
    const PrintCase& t = GetParam();
    if (t.lp < 0) no_lp();
    else recording_lp(t.lp);
    con_headless_key(t.answer);
    con_headless_keys("k");
    screen_report();
    expect_top_rows();
    EXPECT_EQ(row(11), "  REPORT.TXT written.");
    EXPECT_EQ(row(13), std::string("  Send it to the printer on LPT1 now? (Y/N): ") + t.answer);
    EXPECT_EQ(row(14), "  Sending REPORT.TXT to LPT1...");
    EXPECT_EQ(text_attr(14), GREY);
    if (t.sent) {
        EXPECT_EQ(row(15), "  Sent to LPT1.");
        EXPECT_EQ(text_attr(15), LGREEN);
        EXPECT_EQ(row(17), "  Press any key for the main menu...");
        EXPECT_EQ(read_file("lp.out"), std::string(EXPECTED_REPORT) + "\f") << "the report's bytes and one form feed";
    } else {
        EXPECT_EQ(row(15), "  The printer did not answer on LPT1 - the report is");
        EXPECT_EQ(row(16), "  safe in REPORT.TXT either way.");
        EXPECT_EQ(text_attr(15), LRED);
        EXPECT_EQ(text_attr(16), LRED);
        EXPECT_EQ(row(17), "");
        EXPECT_EQ(row(18), "  Press any key for the main menu...");
    }
    EXPECT_EQ(con_attr, GREY);
    EXPECT_EQ(read_file(REPORT_FILE_NAME), EXPECTED_REPORT) << "the report is complete either way";
    for (int r = 19; r < 25; ++r) EXPECT_EQ(row(r), "") << "lp's own output stays off the screen";
}

INSTANTIATE_TEST_SUITE_P(Printers, ReportPrint,
                         ::testing::Values(PrintCase{"SmallY", 'y', 0, true}, PrintCase{"CapitalY", 'Y', 0, true},
                                           PrintCase{"LpFails", 'y', 1, false},
                                           PrintCase{"NoLp", 'Y', -1, false}),
                         CaseName());

TEST_F(ReportTest, ReportFailureOffersNoPrinting) {
    recording_lp(0);
    std::filesystem::create_directory(REPORT_FILE_NAME);  // cannot be created as a file
    con_headless_keys("y");
    screen_report();
    expect_top_rows();
    EXPECT_EQ(row(11), "  Could not write REPORT.TXT!");
    EXPECT_EQ(text_attr(11), LRED);
    EXPECT_EQ(row(12), "  REPORT.TXT is not a plain file, so it is never replaced.") << "the reason";
    EXPECT_EQ(text_attr(12), LRED);
    EXPECT_EQ(row(13), "");
    EXPECT_EQ(row(14), "  Press any key...");
    EXPECT_EQ(row(15), "") << "no question about printing";
    EXPECT_EQ(read_file("lp.out"), "<missing>");
}

// REPORT.TXT that is another name of one of the program's own files: the
// report's own refusal, and that file stays byte for byte.
struct KeptCase {
    const char* what;
    const char* target;  // the program's file REPORT.TXT leads to
    bool hard;           // a hard link, else a symbolic link
};

class ReportOverKeptFile : public ReportTest, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(ReportOverKeptFile, IsRefusedAndTheFileStays) {
    const KeptCase& t = GetParam();
    const std::string book = "HRTHOLD/1\r\nROOM Den\r\nEND\r\n";
    for (const char* name : {"HRTHOLD.DAT", "HRTHOLD.001", ".HRTHOLD.DAT.tmp", ".hrthold.lock"}) write_file(name, book);
    if (t.hard) {
        ASSERT_EQ(link(t.target, REPORT_FILE_NAME), 0);
    } else {
        ASSERT_EQ(symlink(t.target, REPORT_FILE_NAME), 0);
    }
    recording_lp(0);
    con_headless_keys("y");
    screen_report();
    EXPECT_EQ(row(11), "  Could not write REPORT.TXT!");
    EXPECT_EQ(row(12), "  REPORT.TXT leads to one of Hearthold's own files.");
    EXPECT_EQ(row(14), "  Press any key...");
    EXPECT_EQ(row(15), "") << "no question about printing";
    EXPECT_EQ(read_file(t.target), book);
    EXPECT_EQ(read_file("lp.out"), "<missing>");
}

INSTANTIATE_TEST_SUITE_P(Links, ReportOverKeptFile,
                         ::testing::Values(KeptCase{"SymlinkToBook", "HRTHOLD.DAT", false},
                                           KeptCase{"HardLinkToBook", "HRTHOLD.DAT", true},
                                           KeptCase{"HardLinkToCopy", "HRTHOLD.001", true},
                                           KeptCase{"SymlinkToTemporary", ".HRTHOLD.DAT.tmp", false},
                                           KeptCase{"HardLinkToLock", ".hrthold.lock", true}),
                         CaseName());

// A REPORT.TXT that is a link to an ordinary file is written through, as any editor would.
TEST_F(ReportTest, LinkToAnOrdinaryFileIsWrittenThrough) {
    write_file("mine.txt", "old");
    ASSERT_EQ(symlink("mine.txt", REPORT_FILE_NAME), 0);
    con_headless_keys("nk");
    screen_report();
    EXPECT_EQ(row(11), "  REPORT.TXT written.");
    EXPECT_EQ(read_file("mine.txt"), EXPECTED_REPORT);
}

TEST_F(ReportTest, EmptyBookStillGivesReportAndQuestion) {
    book_clear(book());
    recording_lp(0);
    con_headless_keys("nk");
    screen_report();
    EXPECT_EQ(row(11), "  REPORT.TXT written.");
    EXPECT_EQ(row(13), "  Send it to the printer on LPT1 now? (Y/N): n");
    EXPECT_EQ(read_file(REPORT_FILE_NAME).substr(0, 35), "HEARTHOLD - HOME INVENTORY REPORT\r\n");
}

// A spooler that quits without reading a job larger than a pipe holds: the
// copy fails (no signal ends the program) and SIGPIPE is as it was afterwards.
TEST_F(ReportTest, SpoolerQuittingEarlyIsAFailureNotACrash) {
    fake_lp("exit 0");
    write_file("big.txt", std::string(1 << 20, 'x'));
    struct sigaction before {}, after {};
    sigaction(SIGPIPE, nullptr, &before);
    EXPECT_EQ(printer_copy("big.txt"), -1);
    sigaction(SIGPIPE, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(ReportTest, MissingFileIsAFailure) {
    recording_lp(0);
    EXPECT_EQ(printer_copy("nothing-here.txt"), -1);
    EXPECT_EQ(read_file("lp.out"), "<missing>");
}

}  // namespace
