// File identities, the replay copy that lets an input which can be read only once be read again, positions in
// streams of any size, and new files made under a unique name.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <sys/types.h>

static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits wide");

// Which file a name leads to, symbolic links followed.
struct file_identity {
    dev_t device;
    ino_t inode;
    bool character_device;  // a terminal, /dev/null and the like: writing there empties no file
    bool regular_file;
};

// The identity of the file at the host path; false when there is no such file (or it cannot be examined).
bool identify_file(const std::string& host_name, file_identity* id);
// The identity of the file open on the descriptor; false when it cannot be examined.
bool identify_descriptor(int fd, file_identity* id);
// Where a name leads in the folder tree: the real path of its folder and its last part, or with follow_last and a
// name that exists, the real path of what it names (symbolic links there followed too). "" when the folder cannot
// be resolved. Two names that give one entry name one place, whether or not a file is there yet.
std::string directory_entry(const std::string& host_name, bool follow_last);
// True when both identities are of one file.
bool same_file(const file_identity& a, const file_identity& b);

// Closes the stream; false when it had an error before or its close failed (what it still held not written).
inline bool close_stream(std::FILE* stream) {
    const bool had_error = std::ferror(stream) != 0;
    return std::fclose(stream) == 0 && !had_error;
}

// Appends the whole file to *text, its name used as given; false with errno set when it cannot be read.
bool read_whole_file(const std::string& host_name, std::string* text);

// Makes the stream read ahead into the buffer of size bytes (the caller's, kept until the stream is closed).
void read_ahead_into(std::FILE* stream, char* buffer, size_t size);

// True when the stream can only be read in order (a pipe, a FIFO, a socket, a terminal or another character
// device): going back to a position means reading a kept copy of what was read.
bool stream_reads_once(std::FILE* stream);

// What has been read from such a stream, kept in an unnamed scratch file so that any stretch of it can be read
// again. Recent bytes are held in memory until a bufferful is ready.
struct replay_copy;

// A new, empty copy; null when no scratch file can be made.
replay_copy* replay_open();
// Adds the bytes at the end of the copy; false when the scratch file cannot take them.
bool replay_append(replay_copy* r, const unsigned char* bytes, size_t n);
// Number of bytes kept so far.
off_t replay_size(const replay_copy* r);
// Copies n kept bytes from offset at (at + n must not pass the size); false on a read error.
bool replay_read(replay_copy* r, off_t at, unsigned char* out, size_t n);
// Removes the copy; nothing for null.
void replay_close(replay_copy* r);

// The stream's position, or -1.
off_t stream_tell(std::FILE* stream);
// Moves the stream to offset from whence (SEEK_SET, SEEK_CUR or SEEK_END); false on failure.
bool stream_seek(std::FILE* stream, off_t offset, int whence);
// The size of the regular file the stream reads, or -1 for anything else (a device, a pipe) and on failure.
off_t regular_file_size(std::FILE* stream);
// Reads the n bytes at offset at of the stream's file without moving the stream; false unless all n came.
bool read_file_at(std::FILE* stream, void* out, size_t n, off_t at);
// A stream that reads the n bytes in memory (which must outlive it); null with errno set on failure.
std::FILE* open_memory_for_reading(void* bytes, size_t n);

// Makes a new, empty file whose name is the template with its last six characters ("XXXXXX") replaced in place;
// it is closed when a program is started in this one's place. Returns its descriptor, or -1 with errno set.
int make_unique_file(char* name_template);
// Gives the open file the permission bits; false on failure.
bool set_file_mode(int fd, unsigned mode);
// A stream that writes bytes to the open file and closes it when it is closed; null with errno set (the
// descriptor is then still open).
std::FILE* stream_for_writing(int fd);
// Closes a descriptor that no stream has taken.
void close_file(int fd);
// Sends what the stream holds on to its file and the file's data to the device; false on failure.
bool sync_to_device(std::FILE* stream);
// Opens the file at the host path for reading and appending (made with mode 0600 when absent; a symbolic link
// there is not followed) and locks it against every other process until the stream is closed. Null with errno
// set on failure; *held_elsewhere is true when another process holds the lock.
std::FILE* open_locked_for_appending(const std::string& host_name, bool* held_elsewhere);
// True, with its permission bits, when the host path names a regular file itself (a symbolic link there is not
// followed).
bool regular_file_mode(const std::string& host_name, unsigned* mode);
// The first line (without its line end) of the regular file at the host path, opened without following a symbolic
// link there, when neither its group nor others have any permission on it. False with the reason in *error.
bool read_owner_only_line(const std::string& host_name, std::string* line, std::string* error);
// True when this process may write the file at the host path.
bool may_write_file(const std::string& host_name);
// The permission bits that the process's file-creation mask leaves of 0777.
unsigned new_file_mode();
