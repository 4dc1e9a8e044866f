// The program's entry point: hands the arguments and the environment to the driver.
#include "driver/merge.h"

int main(int argc, char** argv, char** envp) { return brimox_main(argc, argv, envp); }
