// The read-back: the records, as written, are given to the list reader from memory, and the tag table it fills
// for each is compared with the cells.
#include "import/readback.h"

#include "import/listout.h"
#include "input/makesup.h"
#include "input/sparse.h"
#include "platform/fatal.h"
#include "scanner/c.h"
#include "scanner/parse.h"
#include "scanner/tags.h"

#include <cstring>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether column i holds exactly the cell now.
bool came_back(size_t i, std::string_view cell) {
    // The tagnos entry for column i gives the slot in tags, so columns are checked in declared
    // order whatever slots they occupy. An empty cell must come back as a null value; a
    // zero-length string does not match it. A cell with a NUL inside never matches, because strlen
    // stops there and the sizes differ.
    const char* value = tags.a[tagnos.a[i]].tagfill.get();
    if (cell.empty()) return value == nullptr;
    return value && std::strlen(value) == cell.size() && std::memcmp(value, cell.data(), cell.size()) == 0;
}

}  // namespace

void readback_init() {
    init_lists();
    make_tables();
    make_sup_tables();
    fieldno = 0;
}

// The section must run out exactly at the end of the text, and the column count is compared before
// the loop, so names is never indexed past n.
bool readback_head(std::string_view text, const std::string* names, size_t n) {
    getter_ptr g(getter_open_string(text));
    sparse_rec r{};
    r.getter_ = g.get();
    r.suptab = FREE_TAGFILL_SUPTAB;
    sparse_read(r);
    if (r.retval != TAGFILL_EOF_SUP || getter_getc(g.get()) != -1 || tagnos.k != n) return false;
    for (size_t i = 0; i < n; ++i) {
        const char* name = tags.a[tagnos.a[i]].tagname.get();
        if (!name || !same_tag_name(name, names[i])) return false;
    }
    return true;
}

// The ends run on through the whole batch and do not restart with each record: cells "ab", "" and
// "c" added to an empty batch give 2, 2 and 3. Each record must add the same number of cells,
// since readback_check finds them by multiplication.
void readback_add(readback_batch& b, const std::string_view* cells, size_t n, uint64_t row) {
    for (size_t i = 0; i < n; ++i) {
        b.cell_bytes += cells[i];
        b.cell_ends.push_back(static_cast<uint32_t>(b.cell_bytes.size()));
    }
    b.rows.push_back(row);
}

// One getter and one sparse_rec serve the whole batch, so each sparse_read goes on where the last
// record stopped. When a record cannot be read at all, column is 0. An empty batch leaves row
// untouched.
bool readback_check(const readback_batch& b, size_t n, uint64_t& row, size_t& column) {
    getter_ptr g(getter_open_string(b.text));
    sparse_rec r{};
    r.getter_ = g.get();
    r.suptab = FREE_TAGFILL_SUPTAB;
    uint32_t from = 0;
    for (size_t record = 0; record < b.rows.size(); ++record) {
        row = b.rows[record];
        column = 0;
        sparse_read(r);
        if (r.retval != EQUALS_EQUALS_SUP) return false;
        for (column = 0; column < n; ++column) {
            // With n = 3, column 2 of record 1 is entry 5. The cell starts at the previous cell's
            // end, carried over from one record to the next.
            const uint32_t to = b.cell_ends[record * n + column];
            if (!came_back(column, std::string_view(b.cell_bytes).substr(from, to - from))) return false;
            from = to;
        }
    }
    // The loop left column at n; text left over after the last record is reported as that record's
    // column 0.
    column = 0;
    return getter_getc(g.get()) == -1;
}

void readback_clear(readback_batch& b) {
    b.text.clear();
    b.cell_bytes.clear();
    b.cell_ends.clear();
    b.rows.clear();
}

// ---- the reader processes -------------------------------------------------------------------------------------

namespace {

// A reader's exit statuses beside 0 (its batches ended) and 1 (a fatal report, made by the reader).
constexpr int READER_EXIT_OUT_OF_MEMORY = 3;
constexpr int READER_EXIT_CUT_OFF = 4;  // a batch or its answer was cut off: the parent has gone

// A batch goes to a reader as its sizes, then the text, the cell ends, the cell bytes and the rows.
struct batch_head {
    // The cells field counts cell ends, not bytes; the reader takes the byte count from the last
    // end.
    uint64_t text, cells, records;
};

// The answer for one batch.
struct batch_answer {
    uint64_t ok, row, column;
};

// A pipe may take only part of the data, so the rest is offered again, and a call interrupted by a
// signal is repeated.
bool write_all(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t done = ::write(fd, p, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

// End of input before n bytes counts as failure, which is how serve learns that the batches have
// ended.
bool read_all(int fd, void* data, size_t n) {
    char* p = static_cast<char*>(data);
    while (n > 0) {
        ssize_t done = ::read(fd, p, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

// The answer that stands for the batch's when the reader made a fatal report: row is the length of its text,
// which follows.
constexpr uint64_t ANSWER_REPORT = 2;
// The most of a report that is handed over.
constexpr size_t REPORT_ROOM = 4096;

// A reader writes nothing to standard error itself: its reports are collected here and handed to the parent in
// place of the batch's answer, so that messages do not interleave and only the first failure is told.
char report_text[REPORT_ROOM];
std::FILE* report_stream = nullptr;
int answer_fd = -1;

// A reader out of memory ends at once, allocating nothing; the parent tells the user.
[[noreturn]] void reader_out_of_memory() { _exit(READER_EXIT_OUT_OF_MEMORY); }

// A fatal report in a reader ends that process alone, its report handed to the parent, and without flushing what
// it shares with its parent.
[[noreturn]] void reader_exit(int status) {
    if (report_stream) {
        std::fflush(report_stream);
        const long n = std::ftell(report_stream);
        const batch_answer answer{ANSWER_REPORT, n > 0 ? static_cast<uint64_t>(n) : 0, 0};
        if (write_all(answer_fd, &answer, sizeof answer)) (void)write_all(answer_fd, report_text, answer.row);
    }
    _exit(status);
}

// A reader's life: batches in, answers out, until the batches end.
[[noreturn]] void serve(int in, int out, size_t columns) {
    std::set_new_handler(reader_out_of_memory);
    answer_fd = out;
    report_stream = fmemopen(report_text, sizeof report_text, "w");
    if (!report_stream) reader_out_of_memory();
    stderr = report_stream;
    set_exit_hook(reader_exit);
    readback_batch b;
    for (;;) {
        batch_head head;
        if (!read_all(in, &head, sizeof head)) _exit(0);
        b.text.resize(head.text);
        b.cell_ends.resize(head.cells);
        b.rows.resize(head.records);
        if (!read_all(in, b.text.data(), head.text) ||
            !read_all(in, b.cell_ends.data(), head.cells * sizeof(uint32_t)))
            _exit(READER_EXIT_CUT_OFF);
        b.cell_bytes.resize(head.cells ? b.cell_ends.back() : 0);
        if (!read_all(in, b.cell_bytes.data(), b.cell_bytes.size()) ||
            !read_all(in, b.rows.data(), head.records * sizeof(uint64_t)))
            _exit(READER_EXIT_CUT_OFF);
        batch_answer answer{0, 0, 0};
        size_t column = 0;
        answer.ok = readback_check(b, columns, answer.row, column) ? 1 : 0;
        answer.column = column;
        if (!write_all(out, &answer, sizeof answer)) _exit(READER_EXIT_CUT_OFF);
    }
}

}  // namespace

bool readback_pool::open(size_t columns, unsigned readers) {
    columns_ = columns;
    std::fflush(nullptr);  // nothing buffered is copied into the readers
    for (unsigned i = 0; i < readers; ++i) {
        int to[2], from[2];
        if (::pipe(to) != 0) return false;
        if (::pipe(from) != 0) {
            ::close(to[0]);
            ::close(to[1]);
            return false;
        }
        // Room for a batch in the pipe, so that the next one can wait there while one is read back.
        ::fcntl(to[1], F_SETPIPE_SZ, 1 << 20);
        pid_t pid = ::fork();
        if (pid < 0) {
            for (int fd : {to[0], to[1], from[0], from[1]}) ::close(fd);
            return false;
        }
        if (pid == 0) {
            ::close(to[1]);
            ::close(from[0]);
            for (const reader& r : readers_) {  // the pipes of the readers made before
                ::close(r.to);
                ::close(r.from);
            }
            serve(to[0], from[1], columns);
        }
        ::close(to[0]);
        ::close(from[1]);
        readers_.push_back({pid, to[1], from[0]});
    }
    return true;
}

readback_pool::~readback_pool() {
    for (reader& r : readers_) {
        ::close(r.to);
        ::close(r.from);
    }
    for (reader& r : readers_) {
        int status;
        while (r.pid > 0 && ::waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

bool readback_pool::start(const readback_batch& b) {
    const reader& r = readers_[next_];
    failed_ = next_;
    next_ = (next_ + 1) % readers_.size();
    ++in_work_;
    const batch_head head{b.text.size(), b.cell_ends.size(), b.rows.size()};
    return write_all(r.to, &head, sizeof head) && write_all(r.to, b.text.data(), b.text.size()) &&
           write_all(r.to, b.cell_ends.data(), b.cell_ends.size() * sizeof(uint32_t)) &&
           write_all(r.to, b.cell_bytes.data(), b.cell_bytes.size()) &&
           write_all(r.to, b.rows.data(), b.rows.size() * sizeof(uint64_t));
}

int readback_pool::wait_oldest(uint64_t& row, size_t& column) {
    const reader& r = readers_[oldest_];
    failed_ = oldest_;
    oldest_ = (oldest_ + 1) % readers_.size();
    --in_work_;
    batch_answer answer;
    if (!read_all(r.from, &answer, sizeof answer)) return -1;
    if (answer.ok == ANSWER_REPORT) {
        take_report(r, answer.row);
        return -1;
    }
    row = answer.row;
    column = static_cast<size_t>(answer.column);
    return answer.ok ? 1 : 0;
}

void readback_pool::take_report(const reader& r, uint64_t length) {
    report_.resize(static_cast<size_t>(length < REPORT_ROOM ? length : REPORT_ROOM));
    if (!read_all(r.from, report_.data(), report_.size())) report_.clear();
}

reader_end readback_pool::gone(int& signal) {
    reader& r = readers_[failed_];
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(r.pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (got != r.pid) return READER_LOST;
    r.pid = -1;  // waited for
    // The answers it left, up to its report when it made one.
    batch_answer answer;
    while (report_.empty() && read_all(r.from, &answer, sizeof answer))
        if (answer.ok == ANSWER_REPORT) take_report(r, answer.row);
    if (WIFSIGNALED(status)) {
        signal = WTERMSIG(status);
        return READER_KILLED;
    }
    if (!WIFEXITED(status)) return READER_LOST;
    if (WEXITSTATUS(status) == 1) return READER_REPORTED;
    if (WEXITSTATUS(status) == READER_EXIT_OUT_OF_MEMORY) return READER_OUT_OF_MEMORY;
    return READER_LOST;
}
