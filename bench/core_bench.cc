// Timings of the core on the largest Book: 32 rooms, 200 items, every text at
// its limit (a 38136-byte file). Files go to a RAM-backed folder so the disk
// does not dominate; set HH_BENCH_DIR to choose another folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "inventory/book_merge.h"
#include "inventory/tally.h"
#include "report/report.h"
#include "storage/book_file.h"
#include "storage/keeper.h"
#include "tests/largest_book.h"
#include "tests/test.h"

namespace {

std::unique_ptr<Book> largest_book() {
    auto b = std::make_unique<Book>();
    fill_largest_book(*b);
    return b;
}

std::string bench_dir() {
    const char* env = std::getenv("HH_BENCH_DIR");
    if (env != nullptr) return env;
    return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

std::string path_of(const char* name) { return bench_dir() + "/" + name + "." + std::to_string(getpid()); }

void BM_BookLoad(benchmark::State& state) {
    auto src = largest_book();
    std::string path = path_of("hh-bench-load.dat");
    if (book_save(*src, path.c_str()) != 0 || read_file(path).size() != 38136) state.SkipWithError("no 38136-byte file");
    auto b = std::make_unique<Book>();
    for (auto _ : state) benchmark::DoNotOptimize(book_load(*b, path.c_str()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 38136);
    std::remove(path.c_str());
}
BENCHMARK(BM_BookLoad);

// The reader without the file: parsing the bytes already in memory.
void BM_BookLoadBuffer(benchmark::State& state) {
    auto src = largest_book();
    std::string path = path_of("hh-bench-buf.dat");
    book_save(*src, path.c_str());
    std::string bytes = read_file(path);
    std::remove(path.c_str());
    auto b = std::make_unique<Book>();
    for (auto _ : state) benchmark::DoNotOptimize(book_load_buffer(*b, bytes.data(), bytes.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_BookLoadBuffer);

// The floor: one memchr pass for the line ends over the same bytes.
void BM_MemchrLineEnds(benchmark::State& state) {
    auto src = largest_book();
    std::string path = path_of("hh-bench-memchr.dat");
    book_save(*src, path.c_str());
    std::string bytes = read_file(path);
    std::remove(path.c_str());
    for (auto _ : state) {
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        int lines = 0;
        while (p < end) {
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (lf == nullptr) break;
            ++lines;
            p = lf + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_MemchrLineEnds);

void BM_BookSave(benchmark::State& state) {
    auto b = largest_book();
    std::string path = path_of("hh-bench-save.dat");
    for (auto _ : state) benchmark::DoNotOptimize(book_save(*b, path.c_str()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 38136);
    std::remove(path.c_str());
}
BENCHMARK(BM_BookSave);

// What every save adds before it writes: the file read whole and compared
// byte for byte with what the run last wrote (here the same 38136 bytes).
void BM_OutsideChangeCheck(benchmark::State& state) {
    auto b = largest_book();
    std::string path = path_of("hh-bench-look.dat");
    book_save(*b, path.c_str());
    FileBytes known{};
    if (file_look(path.c_str(), known) != FILE_READ || known.size != 38136) state.SkipWithError("no 38136-byte file");
    FileBytes disk{};
    for (auto _ : state) {
        file_look(path.c_str(), disk);
        benchmark::DoNotOptimize(file_bytes_same(disk, known));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 38136);
    file_bytes_free(disk);
    file_bytes_free(known);
    std::remove(path.c_str());
}
BENCHMARK(BM_OutsideChangeCheck);

// The whole save of the interactive run: the look before, the write, the
// flush, the exchange and the look at what the exchange displaced. Two books
// that differ in one letter take turns, so every save has something to write.
void BM_SaveStep(benchmark::State& state) {
    auto b = largest_book();
    auto other = largest_book();
    other->room_names[0][0] = other->room_names[0][0] == 'X' ? 'Y' : 'X';
    std::string path = path_of("hh-bench-step.dat");
    BookState st{};
    OutsideChange seen{};
    bool turn = false;
    for (auto _ : state) {
        turn = !turn;
        benchmark::DoNotOptimize(book_save_state(turn ? *b : *other, path.c_str(), st, 1, seen));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 38136);
    file_bytes_free(st.known);
    std::remove(path.c_str());
}
BENCHMARK(BM_SaveStep);

// One name swap on its own: a plain rename (0) against an atomic exchange (1).
void BM_PutInPlace(benchmark::State& state) {
    std::string a = path_of("hh-bench-a.dat");
    std::string b = path_of("hh-bench-b.dat");
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    for (auto _ : state) {
        if (state.range(0) == 0) {
            benchmark::DoNotOptimize(std::rename(a.c_str(), b.c_str()));
            benchmark::DoNotOptimize(std::rename(b.c_str(), a.c_str()));
        } else {
            benchmark::DoNotOptimize(renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE));
            benchmark::DoNotOptimize(renameat2(AT_FDCWD, b.c_str(), AT_FDCWD, a.c_str(), RENAME_EXCHANGE));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2);
    std::remove(a.c_str());
    std::remove(b.c_str());
}
BENCHMARK(BM_PutInPlace)->Arg(0)->Arg(1);

void BM_BookTallyHouse(benchmark::State& state) {
    auto b = largest_book();
    Tally t;
    for (auto _ : state) {
        book_tally(*b, nullptr, nullptr, t);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_BookTallyHouse);

void BM_BookTallyRoom(benchmark::State& state) {
    auto b = largest_book();
    Tally t;
    for (auto _ : state) {
        book_tally(*b, b->room_names[31], nullptr, t);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_BookTallyRoom);

// A query found nowhere: every one of the four fields of all 200 items is scanned whole.
void BM_BookSearch(benchmark::State& state) {
    auto b = largest_book();
    int16_t found[MAX_ITEMS];
    for (auto _ : state) benchmark::DoNotOptimize(book_search(*b, "zzzz", found, MAX_ITEMS));
}
BENCHMARK(BM_BookSearch);

// The merge at a save that found the book changed elsewhere, on the largest
// Book: 0, each side edits one item near the end (the usual case); 1, each
// edits one of the first items, so each side is matched over its whole length;
// 2, every item of theirs differs from base (a book edited all through).
void BM_BookMerge(benchmark::State& state) {
    auto base = largest_book();
    auto theirs = largest_book();
    auto mine = largest_book();
    if (state.range(0) == 2) {
        for (int16_t i = 0; i < theirs->item_count; ++i) theirs->item_records[i].value_cents -= 1;
    } else {
        int16_t at = state.range(0) == 0 ? 190 : 0;
        theirs->item_records[at].value_cents -= 1;
        mine->item_records[at + 5].note[1] = 'x';
    }
    auto merged = std::make_unique<Book>();
    auto report = std::make_unique<MergeReport>();
    for (auto _ : state) benchmark::DoNotOptimize(book_merge(*base, *theirs, *mine, *merged, *report));
    if (merged->item_count != MAX_ITEMS) state.SkipWithError("the merge lost items");
}
BENCHMARK(BM_BookMerge)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_ReportWrite(benchmark::State& state) {
    auto b = largest_book();
    std::string path = path_of("hh-bench-report.txt");
    for (auto _ : state) benchmark::DoNotOptimize(report_write(*b, path.c_str()));
    std::remove(path.c_str());
}
BENCHMARK(BM_ReportWrite);

}  // namespace

BENCHMARK_MAIN();
