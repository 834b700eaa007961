#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "screens/printer.h"
#include "screens/report_screen.h"
#include "tests/screen_fixture.h"

namespace {

// Puts a stand-in `lp` first on PATH for the life of the test.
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
    // The stand-in writes its arguments, one a line, to lp.args and its
    // standard input to lp.out, says something on its standard output (which
    // stays off the screen), writes err to its error output and exits with status.
    void recording_lp(int status, const std::string& err = "") {
        write_file(tmp_.path("lp.err"), err);
        fake_lp("printf '%s\\n' \"$@\" > '" + tmp_.path("lp.args") + "'\ncat > '" + tmp_.path("lp.out") +
                "'\necho request id is LPT1-7\ncat '" + tmp_.path("lp.err") + "' >&2\nexit " + std::to_string(status));
    }
    // Only the fake folder and the system folders without lp: "lp" cannot be found.
    void no_lp() { setenv("PATH", (tmp_.path("bin")).c_str(), 1); }

    void expect_top_rows() {
        EXPECT_EQ(row(3), "  THE INSURANCE REPORT");
        EXPECT_EQ(row(6), "  One clean plain-text report: every room, every item,");
        EXPECT_EQ(row(7), "  serial numbers, values, honest totals. It is written");
        EXPECT_EQ(row(8), "  to REPORT.TXT in this folder - open it in any editor,");
        EXPECT_EQ(row(9), "  copy it to a floppy, keep it somewhere safe.");
        EXPECT_EQ(text_attr(9), LIGHT_GREY);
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
    EXPECT_EQ(text_attr(11), LIGHT_GREEN);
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

// 200 characters without a blank, and the two rows of 76 they show as.
const std::string LONG_WORD_TEXT = std::string(200, 'x');
const char* const LONG_WORD = LONG_WORD_TEXT.c_str();
const std::string LONG_WORD_SHOWN_TEXT = std::string(76, 'x') + "\n" + std::string(76, 'x');
const char* const LONG_WORD_SHOWN = LONG_WORD_SHOWN_TEXT.c_str();

// lp's arguments as the stand-in records them: the title option and nothing else.
const char* const LP_ARGS = "-t\nHearthold insurance report\n";

struct PrintCase {
    const char* what;
    char answer;
    int lp;           // -1: no lp at all; -9: lp killed by SIGKILL after it read the job; else its exit status
    const char* err;  // what lp writes to its error output
    const char* why;  // the light red rows under the two printer lines, '\n' between them; nullptr: the copy succeeded
};

class ReportPrint : public ReportTest, public ::testing::WithParamInterface<PrintCase> {};

// The result stands on the row under the answer, where "Sending..." stood
// while lp ran; a failure adds lp's first line (or our own reason) in light red.
TEST_P(ReportPrint, ResultOnItsRowAndWhyUnderIt) {
    const PrintCase& t = GetParam();
    if (t.lp == -1) {
        no_lp();
    } else if (t.lp == -9) {
        fake_lp("printf '%s\\n' \"$@\" > '" + tmp_.path("lp.args") + "'\ncat > '" + tmp_.path("lp.out") +
                "'\nkill -9 $$");
    } else {
        recording_lp(t.lp, t.err);
    }
    con_headless_key(t.answer);
    con_headless_keys("k");
    screen_report();
    expect_top_rows();
    EXPECT_EQ(row(11), "  REPORT.TXT written.");
    EXPECT_EQ(row(13), std::string("  Send it to the printer on LPT1 now? (Y/N): ") + t.answer);
    EXPECT_EQ(find_row("  Sending REPORT.TXT to LPT1..."), -1) << "the result took its place:\n" << screen();
    int pause = 0;
    if (t.why == nullptr) {
        EXPECT_EQ(row(14), "  Sent to LPT1.");
        EXPECT_EQ(text_attr(14), LIGHT_GREEN);
        pause = 16;
    } else {
        EXPECT_EQ(row(14), "  The printer did not answer on LPT1 - the report is");
        EXPECT_EQ(row(15), "  safe in REPORT.TXT either way.");
        EXPECT_EQ(text_attr(14), LIGHT_RED);
        EXPECT_EQ(text_attr(15), LIGHT_RED);
        int r = 16;
        std::stringstream why(t.why);
        for (std::string line; std::getline(why, line); ++r) {
            EXPECT_EQ(row(r), "  " + line);
            EXPECT_EQ(text_attr(r), LIGHT_RED) << "row " << r;
        }
        pause = r + 1;
    }
    EXPECT_EQ(row(pause - 1), "");
    EXPECT_EQ(row(pause), "  Press any key for the main menu...");
    for (int r = pause + 1; r < 25; ++r) EXPECT_EQ(row(r), "") << "lp's own output stays off the screen";
    EXPECT_EQ(con_attr, LIGHT_GREY);
    EXPECT_EQ(read_file(REPORT_FILE_NAME), EXPECTED_REPORT) << "the report is complete either way";
    if (t.lp != -1) {
        EXPECT_EQ(read_file("lp.out"), std::string(EXPECTED_REPORT) + "\f") << "the report's bytes and one form feed";
        EXPECT_EQ(read_file("lp.args"), LP_ARGS) << "the job's title";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Printers, ReportPrint,
    ::testing::Values(
        PrintCase{"SmallY", 'y', 0, "", nullptr}, PrintCase{"CapitalY", 'Y', 0, "", nullptr},
        // What lp says while it succeeds is not a failure's reason.
        PrintCase{"SentWithAWarning", 'y', 0, "lp: warning\n", nullptr},
        PrintCase{"LpSaysWhy", 'y', 1, "lp: Error - No default destination.\n", "lp: Error - No default destination."},
        PrintCase{"FirstNonEmptyLineOnly", 'y', 1, "\r\n\nlp: The printer or class does not exist.\r\nlp: more\n",
                  "lp: The printer or class does not exist."},
        PrintCase{"LastLineWithoutLineEnd", 'y', 1, "lp: Unable to connect", "lp: Unable to connect"},
        // A line longer than a row goes on to a second, broken at a blank;
        // one without blanks is broken where the row ends, and cut after two.
        PrintCase{"LongLineOnTwoRows", 'y', 1,
                  "lp: Error - LPDEST environment variable names default destination that does not exist.\n",
                  "lp: Error - LPDEST environment variable names default destination that does\nnot exist."},
        PrintCase{"LineWithoutBlanksCutAfterTwoRows", 'y', 1, LONG_WORD, LONG_WORD_SHOWN},
        // Another language's characters as code page 437 (u with diaeresis is
        // code 129), '?' for one it lacks (the en dash) and for bytes that are
        // no UTF-8; a tab is a blank.
        PrintCase{"LpInAnotherLanguage", 'y', 1,
                  "lp: Fehler \xE2\x80\x93 \xFC"
                  "ber\tQueue\x80\xC3\xBC\n",
                  "lp: Fehler ? ?ber Queue?\x81"},
        PrintCase{"LpFailsSilently", 'y', 2, "", "lp failed with exit status 2 and said nothing."},
        PrintCase{"LpKilled", 'y', -9, "", "lp was ended by signal 9."},
        PrintCase{"NoLp", 'Y', -1, "", "No lp command was found: printing needs the cups-client package."}),
    CaseName());

// A printer that hangs: ESC or Ctrl-C pressed while lp runs stops the wait
// and says so on the sending line's row; the pause then takes the next key,
// and a Ctrl-C here starts no way out of the program.
struct StopKeyCase {
    const char* what;
    int key;  // pressed while lp runs
};

class ReportStop : public ReportTest, public ::testing::WithParamInterface<StopKeyCase> {};

TEST_P(ReportStop, KeyEndsTheWait) {
    fake_lp("sleep 1000");
    // lp and everything it starts inherit the write end of this pipe: its
    // read end gives end of file once all of them are gone.
    int alive[2];
    ASSERT_EQ(pipe(alive), 0);
    con_headless_key('y');
    con_headless_key_in_wait(GetParam().key);
    con_headless_keys("kz");
    screen_report();
    close(alive[1]);
    char c;
    EXPECT_EQ(read(alive[0], &c, 1), 0) << "lp is gone";
    close(alive[0]);
    EXPECT_EQ(row(13), "  Send it to the printer on LPT1 now? (Y/N): y");
    EXPECT_EQ(row(14), "  Printing was stopped - the report is safe in REPORT.TXT.");
    EXPECT_EQ(text_attr(14), LIGHT_RED);
    EXPECT_EQ(row(15), "");
    EXPECT_EQ(row(16), "  Press any key for the main menu...");
    EXPECT_EQ(con_headless_keys_left(), 1) << "the pause took the next key";
    EXPECT_EQ(con_read_key(), 'z') << "no way out was started";
    EXPECT_EQ(read_file(REPORT_FILE_NAME), EXPECTED_REPORT);
}

INSTANTIATE_TEST_SUITE_P(Keys, ReportStop, ::testing::Values(StopKeyCase{"Esc", 27}, StopKeyCase{"CtrlC", 3}),
                         CaseName());

// A stopped job ends lp and whatever it started, also an lp that ignores the
// polite SIGTERM (it is killed a second later) and a child of lp that does. Each stand-in says "ready" on
// its error output once it is in the state named; the job is stopped then.
struct StopLpCase {
    const char* what;
    const char* lp;
};

class PrinterStop : public ReportTest, public ::testing::WithParamInterface<StopLpCase> {};

TEST_P(PrinterStop, EndsLpAndWhatItStarted) {
    fake_lp(GetParam().lp);
    write_file("job.txt", "a job\r\n");
    int alive[2];
    ASSERT_EQ(pipe(alive), 0);
    char why[80];
    PrintJob job;
    ASSERT_EQ(printer_start(job, "job.txt", "t", why, sizeof why), 0) << why;
    pollfd fds[2];
    for (int16_t count; !job.line_ended && (count = printer_fds(job, fds)) > 0;) {
        ASSERT_GT(poll(fds, static_cast<nfds_t>(count), -1), 0);
        printer_step(job, fds, count);
    }
    ASSERT_TRUE(job.line_ended) << "the stand-in said nothing";
    EXPECT_EQ(printer_end(job, true, "job.txt", why, sizeof why), -1);
    EXPECT_STREQ(why, "");
    close(alive[1]);
    char c;
    EXPECT_EQ(read(alive[0], &c, 1), 0) << "lp and what it started are gone";
    close(alive[0]);
}

INSTANTIATE_TEST_SUITE_P(
    HangingPrinters, PrinterStop,
    ::testing::Values(StopLpCase{"Sleeping", "echo ready >&2\nexec sleep 1000"},
                      StopLpCase{"WaitingOnItsChild", "cat > /dev/null\nsleep 1000 &\necho ready >&2\nwait"},
                      StopLpCase{"IgnoringSigterm", "trap '' TERM\necho ready >&2\nsleep 1000"},
                      StopLpCase{"ChildIgnoringSigterm", "(trap '' TERM; exec sleep 1000) &\necho ready >&2\nwait"}),
    CaseName());

TEST_F(ReportTest, ReportFailureOffersNoPrinting) {
    recording_lp(0);
    std::filesystem::create_directory(REPORT_FILE_NAME);  // cannot be created as a file
    con_headless_keys("y");
    screen_report();
    expect_top_rows();
    EXPECT_EQ(row(11), "  Could not write REPORT.TXT!");
    EXPECT_EQ(text_attr(11), LIGHT_RED);
    EXPECT_EQ(row(12), "  REPORT.TXT is not a plain file, so it is never replaced.") << "the reason";
    EXPECT_EQ(text_attr(12), LIGHT_RED);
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
    char why[80];
    EXPECT_EQ(printer_copy("big.txt", "t", why, sizeof why), -1);
    EXPECT_STREQ(why, "lp quit before it took the whole job.");
    sigaction(SIGPIPE, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// An lp that fills its error pipe before it reads a job larger than the input
// pipe holds: both go through, neither side waits on the other for ever.
TEST_F(ReportTest, LpThatTalksBeforeItReadsGetsTheWholeJob) {
    recording_lp(1, "lp: first\n" + std::string(1 << 18, 'e'));
    fake_lp("cat '" + tmp_.path("lp.err") + "' >&2\ncat > '" + tmp_.path("lp.out") + "'\nexit 1");
    const std::string job(1 << 20, 'x');
    write_file("big.txt", job);
    char why[80];
    EXPECT_EQ(printer_copy("big.txt", "t", why, sizeof why), -1);
    EXPECT_STREQ(why, "lp: first");
    EXPECT_EQ(read_file("lp.out"), job + "\f");
}

TEST_F(ReportTest, MissingFileIsAFailure) {
    recording_lp(0);
    char why[80];
    EXPECT_EQ(printer_copy("nothing-here.txt", "t", why, sizeof why), -1);
    EXPECT_STREQ(why, "Could not read nothing-here.txt: No such file or directory.");
    EXPECT_EQ(read_file("lp.out"), "<missing>");
}

}  // namespace
