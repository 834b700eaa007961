// The test-only fault seam of storage's system calls.
#include "storage/fault_seam.h"

#include <cerrno>
#include <cstdio>

SafeReplaceFault safe_replace_fault{};
SafeReplaceSwap safe_replace_swap{};

int16_t fault_fires(SafeReplaceStep step) {
    SafeReplaceFault& f = safe_replace_fault;
    if (step == SR_STEP_FSYNC && safe_replace_swap.from != nullptr) {
        std::rename(safe_replace_swap.from, safe_replace_swap.to);
        safe_replace_swap = SafeReplaceSwap{};
    }
    if (f.step != step) return 0;
    if (f.skip > 0) {
        --f.skip;
        return 0;
    }
    errno = f.error != 0 ? f.error : EIO;
    if (f.sticky == 0) f.step = SR_STEP_NONE;
    return 1;
}
