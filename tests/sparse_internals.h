// What the address-list reader keeps to itself, for the tests that hold its short path to its tables.
#pragma once

#include <cstdint>

// The bits of the 257 slots, made from the parse tables as they are now (again after any table is made again).
const uint32_t* quick_classes();
