#include "selftest/selftest.h"
#include "tests/test.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string crlf_to_lf(std::string s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        out += s[i];
    }
    return out;
}

// A check line as it must look: number, description padded to 58, verdict.
std::string check_line(int n, std::string desc, bool pass) {
    if (desc.size() < 58) desc.append(58 - desc.size(), ' ');
    return std::string("CHECK ") + (n < 10 ? "0" : "") + std::to_string(n) + "  " + desc + " " +
           (pass ? "PASS" : "FAIL") + "\r\n";
}

std::string detail_line(std::string label, const char* got, const char* want) {
    if (label.size() < 14) label.append(14 - label.size(), ' ');
    return "        " + label + " got " + got + " want " + want + "\r\n";
}

struct TempFolder : ::testing::Test {
    ScopedTempDir tmp{"hh-selftest"};
    std::string at(const char* name) const { return tmp.path(name); }

    // Runs the built program with the arguments in the folder; its standard output and exit code.
    std::string run(const std::vector<std::string>& args, int* code) const {
        ProgramRun r = run_program({HH_PROGRAM, args, {}, tmp.dir, ""});
        *code = r.code;
        return r.out;
    }
    // Every name in the folder, hidden ones included, one a line in byte order.
    std::string listing() const {
        std::string out;
        for (const std::string& name : tmp.names()) out += name + "\n";
        return out;
    }
};

// The whole log of a correct run, built from the check descriptions and the
// hand-computed figures of the fixed test set.
std::string expected_passing_log() {
    std::string s =
        "HEARTHOLD - FULL APP SELF-TEST (/T)\r\n"
        "Brellin Studios - fixed test set per TEST-SET.md (hand-computed)\r\n\r\n";
    int n = 0;
    auto check = [&](const char* d) { s += check_line(++n, d, true); };
    auto tally = [&](const char* label, const char* figures) {
        s += detail_line(label, figures, figures);
        check(label);
    };
    check("ADD: 3 rooms + 8 items accepted");
    tally("A house total", "8/6/2/332374c");
    tally("A Kitchen", "3/2/1/97050c");
    tally("A Living Room", "3/3/0/202424c");
    tally("A Garage", "2/1/1/32900c");
    tally("A Kitchenware NOT-VALUED honesty", "1/0/1/0c");
    tally("A cat Furniture", "2/2/0/137524c");
    tally("A cat Tools", "2/1/1/32900c");
    check("FMT: money formatter spot values");
    check("PARSE: editor money input (dollars / $1,299.99 / NV / junk)");
    check("SAVE A: seeded DB saved");
    check("LOAD A: reloads with 3 rooms + 8 items");
    check("ROUNDTRIP: every field of every record identical");
    check("SAVE B: reloaded DB saved");
    s += "        bytes: A=607 B=607\r\n";
    check("ROUNDTRIP: save->load->save BYTE-IDENTICAL");
    check("EDIT: Microwave $120.50 -> $135.00, Kitchen = $985.00");
    check("DELETE: Toolbox removed, 7 items remain");
    check("SAVE C: edited DB saved");
    check("PERSIST: edit + delete survive save->load");
    tally("B house total", "7/6/1/333824c");
    tally("B Kitchen", "3/2/1/98500c");
    tally("B Garage", "1/1/0/32900c");
    tally("B cat Tools", "1/1/0/32900c");
    check("SEARCH: 'mower' finds Lawn Mower (case-insensitive)");
    check("SEARCH: serial 'SN-TV' finds Television");
    check("SEARCH: 'tools' finds only Lawn Mower after Toolbox delete");
    check("SEARCH: 'skillet' finds the NOT VALUED item, still not valued");
    check("SEARCH: nonsense query finds nothing");
    check("REPORT: insurance report written");
    check("REPORT: exact whole-house line $3,338.24 / 1 not valued");
    check("REPORT: not-valued honesty stated in words");
    s += "\r\nFinal house picture: 7 items, 6 valued, 1 not valued, valued total $3,338.24\r\n";
    s += "APP SELF-TEST VERDICT: PASS - 31 of 31 checks passed\r\n";
    return s;
}

TEST_F(TempFolder, FullRunPassesAndLeavesItsFiles) {
    const std::string user_book = "HRTHOLD/1\r\nROOM Mine\r\nEND\r\n";
    std::ofstream(at("HRTHOLD.DAT"), std::ios::binary) << user_book;
    ASSERT_EQ(chmod(at("HRTHOLD.DAT").c_str(), 0600), 0);
    struct stat before;
    ASSERT_EQ(stat(at("HRTHOLD.DAT").c_str(), &before), 0);
    // An old log and report are replaced whole.
    std::ofstream(at("APPTST.TXT"), std::ios::binary) << std::string(9000, '#');
    std::ofstream(at("APPRPT.TXT"), std::ios::binary) << std::string(9000, '#');

    int code = -1;
    std::string out = run({"x", "/t", "y"}, &code);
    EXPECT_EQ(code, 0);
    const std::string log = read_file(at("APPTST.TXT"));
    EXPECT_EQ(log, expected_passing_log());
    EXPECT_EQ(out, crlf_to_lf(log));

    EXPECT_EQ(listing(), "APPRPT.TXT\nAPPTST.TXT\nHRTHOLD.DAT\nTESTA.DAT\nTESTB.DAT\nTESTDAT.DAT\n");
    EXPECT_EQ(read_file(at("TESTA.DAT")), read_file(at("TESTB.DAT")));
    EXPECT_EQ(read_file(at("APPRPT.TXT")).size(), 1207u);
    struct stat after;
    ASSERT_EQ(stat(at("HRTHOLD.DAT").c_str(), &after), 0);
    EXPECT_EQ(read_file(at("HRTHOLD.DAT")), user_book);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    // A second run over the files of the first gives the same log.
    out = run({"/T", "/T"}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_file(at("APPTST.TXT")), log);
}

TEST_F(TempFolder, UnwritableLogIsFatal) {
    struct Case {
        const char* what;
        bool directory;
    } cases[] = {{"read-only file", false}, {"folder in its place", true}};
    for (const Case& c : cases) {
        if (!c.directory && geteuid() == 0) continue;  // root writes read-only files
        SCOPED_TRACE(c.what);
        if (c.directory) {
            ASSERT_EQ(mkdir(at("APPTST.TXT").c_str(), 0755), 0);
        } else {
            std::ofstream(at("APPTST.TXT"), std::ios::binary) << "old";
            ASSERT_EQ(chmod(at("APPTST.TXT").c_str(), 0444), 0);
        }
        std::string before = listing();
        int code = -1;
        EXPECT_EQ(run({"/T"}, &code), "FATAL: cannot write APPTST.TXT\n");
        EXPECT_EQ(code, 1);
        EXPECT_EQ(listing(), before);  // nothing else written
        std::error_code gone;
        std::filesystem::remove_all(at("APPTST.TXT"), gone);
        ASSERT_FALSE(gone) << gone.message();
    }
}

// The log is a plain file or nothing: a device (one whose writes all fail
// here) or a named pipe with no reader (which would hold the run forever) is
// refused at once, before any check runs or any file is written.
TEST_F(TempFolder, LogThatIsNoPlainFileIsRefusedAtOnce) {
    for (int pipe : {0, 1}) {
        SCOPED_TRACE(pipe ? "named pipe" : "device");
        std::remove(at("APPTST.TXT").c_str());
        if (pipe) {
            ASSERT_EQ(mkfifo(at("APPTST.TXT").c_str(), 0644), 0);
        } else {
            ASSERT_EQ(symlink("/dev/full", at("APPTST.TXT").c_str()), 0);
        }
        std::string before = listing();
        int code = -1;
        EXPECT_EQ(run({"/T"}, &code), "FATAL: cannot write APPTST.TXT\n");
        EXPECT_EQ(code, 1);
        EXPECT_EQ(listing(), before);
    }
}

// None of the self-test's five files is ever written through to the book or
// a numbered copy beside it: each, as a symbolic or a hard link to either,
// is refused, the book and the copy stay byte for byte, and the run says so
// with a failed check (or, for the log, a fatal line) and exit code 1.
TEST_F(TempFolder, FilesLinkedToTheBookOrACopyAreNeverWritten) {
    const char* const files[] = {"APPTST.TXT", "APPRPT.TXT", "TESTA.DAT", "TESTB.DAT", "TESTDAT.DAT"};
    const std::string book = "HRTHOLD/1\r\nROOM Den\r\nEND\r\n";
    const std::string copy = "HRTHOLD/1\r\nROOM Attic\r\nEND\r\n";
    for (const char* file : files) {
        for (const char* target : {"HRTHOLD.DAT", "HRTHOLD.001"}) {
            for (int hard : {0, 1}) {
                SCOPED_TRACE(std::string(file) + (hard ? " hard-linked to " : " a link to ") + target);
                for (const std::string& name : tmp.names()) std::remove(at(name.c_str()).c_str());
                write_file(at("HRTHOLD.DAT"), book);
                write_file(at("HRTHOLD.001"), copy);
                if (hard) {
                    ASSERT_EQ(link(at(target).c_str(), at(file).c_str()), 0);
                } else {
                    ASSERT_EQ(symlink(target, at(file).c_str()), 0);
                }
                int code = -1;
                std::string out = run({"/T"}, &code);
                EXPECT_EQ(code, 1);
                EXPECT_EQ(read_file(at("HRTHOLD.DAT")), book);
                EXPECT_EQ(read_file(at("HRTHOLD.001")), copy);
                if (std::string(file) == "APPTST.TXT") {
                    EXPECT_EQ(out, "FATAL: cannot write APPTST.TXT\n");
                } else {
                    EXPECT_NE(out.find("APP SELF-TEST VERDICT: FAIL"), std::string::npos) << out;
                }
            }
        }
    }
}

TEST_F(TempFolder, FailedChecksGiveFailVerdict) {
    // With a folder where TESTDAT.DAT would go, saving and reloading the edited
    // book fail; the run goes on with an empty Book C.
    ASSERT_EQ(mkdir(at("TESTDAT.DAT").c_str(), 0755), 0);
    int code = -1;
    std::string out = run({"/T"}, &code);
    EXPECT_EQ(code, 1);
    std::string log = read_file(at("APPTST.TXT"));
    EXPECT_EQ(out, crlf_to_lf(log));
    const int failing[] = {18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 30};
    for (int n : failing) {
        std::string prefix = std::string("CHECK ") + std::to_string(n) + "  ";
        size_t at_line = log.find(prefix);
        ASSERT_NE(at_line, std::string::npos) << n;
        EXPECT_EQ(log.substr(log.find("\r\n", at_line) - 4, 4), "FAIL") << n;
    }
    EXPECT_NE(log.find(check_line(28, "SEARCH: nonsense query finds nothing", true)), std::string::npos);
    EXPECT_NE(log.find(detail_line("B house total", "0/0/0/0c", "7/6/1/333824c")), std::string::npos);
    EXPECT_NE(log.find("\r\n\r\nFinal house picture: 0 items, 0 valued, 0 not valued, valued total $0.00\r\n"
                       "APP SELF-TEST VERDICT: FAIL - 20 of 31 checks passed\r\n"),
              std::string::npos);
    EXPECT_EQ(log.size() - log.rfind("checks passed\r\n"), 15u);  // the verdict is the last line
}

TEST_F(TempFolder, EveryRunCountsFromItsOwnFirstCheck) {
    // Two runs in one process: a failing one, then a passing one that must
    // number, count and judge its checks as if it were the first.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(tmp.dir.c_str()), 0);
    ASSERT_EQ(mkdir("TESTDAT.DAT", 0755), 0);
    testing::internal::CaptureStdout();
    int16_t failing = selftest_run();
    rmdir("TESTDAT.DAT");
    int16_t passing = selftest_run();
    std::string out = testing::internal::GetCapturedStdout();
    std::string log = read_file("APPTST.TXT");
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(failing, 1);
    EXPECT_EQ(passing, 0);
    EXPECT_EQ(log, expected_passing_log());
    EXPECT_EQ(out.substr(out.size() - crlf_to_lf(log).size()), crlf_to_lf(log));
}

// The harness on its own: counters, line forms, standard output.
struct Harness : ::testing::Test {
    void SetUp() override {
        file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        selftest_start(fileno(file));
        testing::internal::CaptureStdout();
    }
    void TearDown() override {
        if (file != nullptr) std::fclose(file);
        selftest_log = -1;
    }
    // Everything written so far to the log.
    std::string log() {
        std::rewind(file);
        std::string s;
        int c;
        while ((c = std::fgetc(file)) != EOF) s += static_cast<char>(c);
        return s;
    }
    FILE* file = nullptr;
};

TEST_F(Harness, CheckLinesAndCounters) {
    const std::string long_desc(61, 'd');
    selftest_check(1, "first");
    selftest_check(0, long_desc.c_str());
    selftest_check(7, "third");
    std::string out = testing::internal::GetCapturedStdout();
    std::string expected = "CHECK 01  first" + std::string(53, ' ') + " PASS\r\n" + "CHECK 02  " + long_desc +
                           " FAIL\r\n" + "CHECK 03  third" + std::string(53, ' ') + " PASS\r\n";
    EXPECT_EQ(log(), expected);
    EXPECT_EQ(out, crlf_to_lf(expected));
    EXPECT_EQ(checks_run, 3);
    EXPECT_EQ(checks_failed, 1);
}

TEST_F(Harness, TallyCheckShowsBothFigures) {
    auto owned = std::make_unique<Book>();
    Book& b = *owned;
    book_clear(b);
    book_add_room(b, "Den");
    book_add_item(b, test_item("Den", "Lamp", "", 1999));

    const std::string long_label(32, 'L');
    selftest_check_tally(b, "Den", nullptr, 1, 1, 0, 1999, "Den");
    selftest_check_tally(b, nullptr, nullptr, 1, 1, 0, 2000, long_label.c_str());  // only the cents differ
    std::string out = testing::internal::GetCapturedStdout();
    std::string expected = detail_line("Den", "1/1/0/1999c", "1/1/0/1999c") + check_line(1, "Den", true) +
                           "        " + long_label + " got 1/1/0/1999c want 1/1/0/2000c\r\n" +
                           check_line(2, long_label, false);
    EXPECT_EQ(log(), expected);
    EXPECT_EQ(out, crlf_to_lf(expected));
    EXPECT_EQ(checks_failed, 1);
}

TEST_F(Harness, ReadFile) {
    testing::internal::GetCapturedStdout();
    const ScopedTempDir tmp("hh-read");

    int32_t length = 1234;
    EXPECT_EQ(selftest_read_file(tmp.path("missing").c_str(), &length), nullptr);
    EXPECT_EQ(length, 1234);

    std::ofstream(tmp.path("empty"), std::ios::binary).close();
    char* text = selftest_read_file(tmp.path("empty").c_str(), &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(text[0], '\0');
    std::free(text);

    std::ofstream(tmp.path("bytes"), std::ios::binary) << std::string("a\0b\r\n", 5);
    text = selftest_read_file(tmp.path("bytes").c_str(), &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(std::string(text, 6), std::string("a\0b\r\n\0", 6));
    std::free(text);
}

}  // namespace
