// Program entry: the self-test with /T, otherwise the interactive run.
#include <cstring>

#include "selftest/selftest.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "/T") == 0 || std::strcmp(argv[i], "/t") == 0) return selftest_run();
    }
    return 0;
}
