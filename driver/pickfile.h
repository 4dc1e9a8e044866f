// The search (pick) file: wanted values, the address-list name and the key tag name.
#pragma once

#include "scanner/typedef.h"

// Reads the pick file; replaces *datafile and *pickname with the names it gives.
void read_pickfile(const char* name, owned_text& datafile, owned_text& pickname);
