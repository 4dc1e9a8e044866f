// Lookup of the environment-variable default texts.
#pragma once

// Fills result (one slot per wanted name, then an empty slot already in place) with a heap copy of each wanted
// variable's value ("" when unset). Names compare in normal form; the last matching entry wins.
void get_envv(char* const* environment, char** result, const char* const* names);
