// What the C library knows beyond files and programs: the usable size of a heap block and the local time.
#pragma once

#include <cstddef>
#include <ctime>

// The bytes a block from malloc can hold, which may be more than were asked for.
size_t heap_block_size(void* block);
// The broken-down local time of the moment given.
std::tm local_time(std::time_t moment);
