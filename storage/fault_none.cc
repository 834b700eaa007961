// The program's fault seam: no step ever fails, and every write takes all it is given.
#include "storage/fault_seam.h"

int16_t fault_fires(FileStep) { return 0; }

int16_t fault_no_exchange() { return 0; }

size_t fault_write_cap(size_t chunk) { return chunk; }
