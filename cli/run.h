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
    LINUX_LEFT_TO_SEND = 4, // --send: letters are left for a later run (the server said later, or --limit)
    LINUX_IN_DOUBT = 5,     // --send: a letter may have arrived in a run that was stopped; it was not resent
    LINUX_CANNOT_DELIVER = 6, // --send: no connection, TLS failure, refused login, no sendmail program
};
