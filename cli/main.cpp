// The program's entry point: the Linux command line or the DOS one, as the words say.
#include "cli/run.h"

int main(int argc, char** argv, char** envp) { return brimox_entry(argc, argv, envp); }
