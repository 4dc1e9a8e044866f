// The launcher's entry point.
#include "rider/rider.h"

int main(int argc, char** argv, char** envp) { rider_main(argc, argv, envp); }
