// The tests' fault seam of storage's file steps, set by file_fault and file_swap.
#include "storage/fault_seam.h"

#include <cerrno>
#include <cstdio>

// Answers file steps from shared state that the answers use up: skip counts down, a one-shot fault
// disarms itself, a swap clears.
FileFault file_fault{};
FileSwap file_swap{};

int16_t fault_fires(FileStep step) {
    FileFault& f = file_fault;
    // Comes before the fault is judged, so one flush can both swap and fail.
    if (step == FILE_STEP_FSYNC && file_swap.from != nullptr) {
        std::rename(file_swap.from, file_swap.to);
        file_swap = FileSwap{};
    }
    if (f.step != step) return 0;
    if (f.skip > 0) {
        --f.skip;
        return 0;
    }
    errno = f.error != 0 ? f.error : EIO;
    ++f.fired;
    if (f.sticky == 0) f.step = FILE_STEP_NONE;
    return 1;
}

size_t fault_write_cap(size_t chunk) {
    // With max_write 4, a chunk of 10 becomes 4 and one of 3 stays 3.
    return file_fault.max_write > 0 && chunk > file_fault.max_write ? file_fault.max_write : chunk;
}

int16_t fault_no_exchange() { return file_fault.no_exchange; }
