// /create: writes a customised launcher holding the present arguments, then starts it as a trial run.
#include "launch/create.h"

#include "launch/exe.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/path.h"
#include "platform/run.h"
#include "platform/textout.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kModule = "create";

// The longest last part of a name that a folder takes.
constexpr size_t MAX_NAME_LENGTH = 255;

// The temporary copy of the launcher, removed on every way out once it exists.
char temp_name[7] = "";

void remove_temp() {
    if (temp_name[0]) {
        std::remove(temp_name);
        temp_name[0] = '\0';
    }
}

// Characters of argument text the source has delivered so far.
int64_t position(const getter* g) {
    return static_cast<int64_t>(g->arg.nchars) - static_cast<int64_t>(g->_save);
}

char* zeroed_text(size_t n) {
    return static_cast<char*>(ZEROED(n, 1));
}

// The stored text: the inherited launcher text V, then the command line from the snapshot up to the mark.
char* stored_text(getter* snapshot, const getter* mark) {
    const char* inherited = "";
    char** envv = snapshot->arg.envv;
    if (envv && envv[0] && envv[1]) inherited = envv[1];

    snapshot->arg.reading_wildcard = 1;
    getter start;
    getter_save(snapshot, &start);
    const int64_t end = position(mark);
    size_t count = 0;
    while (position(snapshot) < end && getter_getc(snapshot) != -1) ++count;
    getter_restore(&start, snapshot);

    const size_t v = std::strlen(inherited);
    char* text = zeroed_text(v + count + 1);
    std::memcpy(text, inherited, v);
    for (size_t i = 0; i < count; ++i) text[v + i] = static_cast<char>(getter_getc(snapshot));
    return text;
}

// The trial text: everything the source still holds, read without wildcard expansion.
char* trial_text(getter* source) {
    source->arg.reading_wildcard = 1;
    getter start;
    getter_save(source, &start);
    size_t count = 0;
    while (getter_getc(source) != -1) ++count;
    char* text = zeroed_text(count + 1);
    getter_restore(&start, source);
    for (size_t i = 0; i < count; ++i) text[i] = static_cast<char>(getter_getc(source));
    return text;
}

// The launcher being written beside the name it is for, removed on every way out until it takes that name.
char output_temp[MAX_PATH_LENGTH + 8] = "";

void remove_output_temp() {
    if (output_temp[0]) {
        std::remove(output_temp);
        output_temp[0] = '\0';
    }
}

// The launcher's mode. A file that it replaces keeps its permissions, with execute added wherever it may be read
// (a private file stays private); a new file may be run by whoever the umask allows.
unsigned launcher_mode(const unsigned* replaced) {
    if (replaced) {
        const unsigned m = *replaced & 0777;
        return m | (m & 0444) >> 2;
    }
    return new_file_mode();
}

// Writes the launcher under the host path: into a new file beside it, with its mode set on the descriptor, which
// takes the name only when it is whole and on disk. The name itself is never opened, so a symbolic link there is
// replaced, not written through; every failure leaves what the name held as it was. Returns a descriptor of the
// file written, so that the trial run starts this launcher whatever the name holds by then.
int write_launcher(const char* launcher, arglist* list, const std::string& output, const std::string& host_output) {
    unsigned old = 0;
    const bool replaces = regular_file_mode(host_output, &old);
    if (replaces && !may_write_file(host_output)) report_open_failure("write to", output.c_str());

    const size_t slash = host_output.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : host_output.substr(0, slash + 1);
    if (dir.size() + 6 >= sizeof output_temp) FATAL("Sorry, the name %s is too long", output.c_str());
    std::memcpy(output_temp, dir.data(), dir.size());
    std::memcpy(output_temp + dir.size(), "XXXXXX", 7);
    int fd = make_file_removed_on_signal(output_temp);
    if (fd < 0) {
        output_temp[0] = '\0';
        report_open_failure("write to", output.c_str());
    }
    std::atexit(remove_output_temp);
    if (!set_file_mode(fd, launcher_mode(replaces ? &old : nullptr))) {
        close_file(fd);
        report_open_failure("write to", output.c_str());
    }
    std::FILE* out = stream_for_writing(fd);
    if (!out) {
        const int failure = errno;
        close_file(fd);
        errno = failure;
        OPEN_FAILED("write to", output.c_str());
    }
    insert_arglist_to_stream(launcher, ARGLIST_SIGNATURE, list, out);
    const bool synced = std::fflush(out) == 0 && std::ferror(out) == 0 && sync_to_device(out);
    const int written = hold_for_start(fd);
    const int held_errno = errno;
    if (!close_stream(out) || !synced) FATAL("Closing file");
    if (written < 0 && held_errno == ENOMEM) FATAL("OOPS! Out of memory");
    if (written < 0) FATAL("Cannot run %s -- error number=%d", output.c_str(), held_errno);

    if (std::rename(output_temp, host_output.c_str()) != 0) report_open_failure("write to", output.c_str());
    output_temp[0] = '\0';
    return written;
}

// The launcher takes the place of whatever its name leads to: an input of the trial run there would be lost and
// the launcher read in its stead, and a copy file there would be written over the launcher.
void refuse_a_file_of_the_trial(const std::string& output, const std::string& host_output, const trial_files& files) {
    const std::string launcher = directory_entry(host_output, false);
    if (launcher.empty()) return;
    for (size_t i = 0; i < files.k; ++i) {
        const trial_file& f = files.a[i];
        if (f.name.empty()) continue;
        const std::string host = host_path(f.name);
        if (directory_entry(host, true) != launcher && directory_entry(host, false) != launcher) continue;
        if (f.what)
            std::fprintf(stderr, "Sorry, Can't write to file %s: it is %s %s\n", output.c_str(), f.what, f.name.c_str());
        else
            std::fprintf(stderr, "Sorry, Can't write to file %s: it is the launcher %s\n", f.name.c_str(), output.c_str());
        program_exit(1);
    }
}

}  // namespace

void create_launcher(const std::string& program_path, getter* args_snapshot, const getter* option_mark,
                     getter* source, const char* createfile, const trial_files& files) {
    // The launcher is taken out of the program's own file, so that file must be readable by its path.
    std::FILE* own = std::fopen(program_path.c_str(), "rbe");
    if (!own && errno == ENOMEM) FATAL("OOPS! Out of memory");
    if (!own) FATAL("Sorry, /create is only available for MS/DOS 3.x");
    std::fclose(own);

    if (!option_mark->arg.doing) FATAL("Sorry -- /create not allowed here \n");
    if (!createfile || !*createfile) FATAL("Sorry, /create needs a file name: /create=<name>");

    arglist_ptr list(arglist_new(3));
    list->slots[0] = zeroed_text(program_path.size() + 1);
    std::memcpy(list->slots[0], program_path.data(), program_path.size());
    list->slots[1] = stored_text(args_snapshot, option_mark);
    list->nused = 2;

    if (has_wildcards(createfile)) FATAL("Sorry, no wildcards in createfile");
    path_parts parts = split_path(createfile);
    if (parts.ext.empty()) parts.ext = ".exe";
    const std::string output = join_path(parts);
    if (output.size() > MAX_PATH_LENGTH) FATAL("Sorry, the name %s is too long", output.c_str());
    const std::string host_output = host_path(output);
    if (host_output.size() - (host_output.rfind('/') + 1) > MAX_NAME_LENGTH) {
        errno = ENAMETOOLONG;
        report_open_failure("write to", output.c_str());
    }
    refuse_a_file_of_the_trial(output, host_output, files);

    std::memcpy(temp_name, "XXXXXX", sizeof temp_name);
    int fd = make_file_removed_on_signal(temp_name);
    if (fd < 0) {
        temp_name[0] = '\0';
        report_open_failure("write to", "XXXXXX");
    }
    std::atexit(remove_temp);
    std::FILE* temp = stream_for_writing(fd);
    if (!temp) OPEN_FAILED("write to", temp_name);
    extract_to_stream(program_path.c_str(), FILE_SIGNATURE, temp);
    if (!close_stream(temp)) FATAL("Closing file");

    const int written = write_launcher(temp_name, list.get(), output, host_output);
    remove_temp();

    char* rest = trial_text(source);
    char* trial[] = {const_cast<char*>(output.c_str()), rest, nullptr};

    std::fprintf(stderr, "-- %s created -- trial execution in progress:\n", output.c_str());
    ts_flush_all();
    std::fflush(stdout);
    std::fflush(stderr);
    console_restore();
    // The launcher just written, through its descriptor: another run may have put its own at the name since.
    int err = start_open_launcher(written, program_name(host_output).c_str(), trial, process_environment());
    if (err == ENOMEM) FATAL("OOPS! Out of memory");
    FATAL("Cannot run %s -- error number=%d", output.c_str(), err);
}
