// The Linux command line's run, and the program's choice between the two command lines.
#pragma once

// The program: a Linux command line (its first word "-" and a letter, or "--") is run here; any other goes to the
// option grammar, which hands back a line it cannot read when the line is meant as a Linux one. A run started by
// a launcher (tolvanik.arg set) is always the option grammar's. Returns the exit status (or ends the program).
int brimox_entry(int argc, char** argv, char** envp);

// Exit statuses of the Linux command line.
enum linux_status : int {
    LINUX_OK = 0,           // all went well
    LINUX_ERROR = 1,        // usage, files, syntax, settings: before or during the run
    LINUX_NEEDS_A_LOOK = 3, // the run completed, but something needs a look (a wanted value found nobody)
};
