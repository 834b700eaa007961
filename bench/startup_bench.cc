// Whole-process time of `hearthold /T` against /bin/true: the median of many
// runs of each, in a fresh folder under the given parent (a disk folder by
// default; pass /dev/shm to leave the disk out), and the self-test's peak memory.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/test.h"

extern char** environ;

namespace {

// Runs argv[0] with its output discarded; the wall time in milliseconds, or -1.
double run_once(const std::vector<const char*>& argv, long* peak_kb) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()),
                         environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    struct rusage use {};
    if (wait4(pid, &status, 0, &use) != pid) return -1;
    auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    if (peak_kb) *peak_kb = std::max(*peak_kb, use.ru_maxrss);
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double median_ms(const std::vector<const char*>& argv, int runs, long* peak_kb) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        double ms = run_once(argv, peak_kb);
        if (ms < 0) {
            std::fprintf(stderr, "startup_bench: %s failed\n", argv[0]);
            std::exit(1);
        }
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const char* parent = argc > 1 ? argv[1] : "/var/tmp";
    // Runs of each program in each of the five rounds.
    const int per_round = std::max(1, (argc > 2 ? std::atoi(argv[2]) : 200) / 5);
    const ScopedTempDir tmp("hearthold-startup", parent);
    if (chdir(tmp.dir.c_str()) != 0) {
        std::perror("startup_bench: temporary folder");
        return 1;
    }
    long peak_kb = 0;
    // Alternate the two so that a change of load on the machine hits both.
    std::vector<double> truth, selftest;
    for (int round = 0; round < 5; ++round) {
        truth.push_back(median_ms({"/bin/true", nullptr}, per_round, nullptr));
        selftest.push_back(median_ms({HH_PROGRAM, "/T", nullptr}, per_round, &peak_kb));
    }
    std::sort(truth.begin(), truth.end());
    std::sort(selftest.begin(), selftest.end());
    double t = truth[2], s = selftest[2];
    std::printf("folder %s\n/bin/true %.3f ms, hearthold /T %.3f ms: %.2f times; peak memory %ld kB\n",
                parent, t, s, s / t, peak_kb);
    if (chdir("/") != 0) std::perror("startup_bench: chdir /");
    return 0;
}
