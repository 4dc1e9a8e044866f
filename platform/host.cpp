// Heap block sizes and the local time, from the C library.
#include "platform/host.h"

#include <malloc.h>

size_t heap_block_size(void* block) { return ::malloc_usable_size(block); }

std::tm local_time(std::time_t moment) {
    std::tm local{};
    ::localtime_r(&moment, &local);
    return local;
}
