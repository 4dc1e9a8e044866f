// The read-back: the records, as written, are given to the list reader from memory, and the tag table it fills
// for each is compared with the cells.
#include "import/readback.h"

#include "import/listout.h"
#include "input/makesup.h"
#include "input/sparse.h"
#include "scanner/c.h"
#include "scanner/parse.h"
#include "scanner/tags.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Whether column i holds exactly the cell now.
bool came_back(size_t i, std::string_view cell) {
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

void readback_add(readback_batch& b, const std::string_view* cells, size_t n, uint64_t row) {
    for (size_t i = 0; i < n; ++i) {
        b.cell_bytes += cells[i];
        b.cell_ends.push_back(static_cast<uint32_t>(b.cell_bytes.size()));
    }
    b.rows.push_back(row);
}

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
            const uint32_t to = b.cell_ends[record * n + column];
            if (!came_back(column, std::string_view(b.cell_bytes).substr(from, to - from))) return false;
            from = to;
        }
    }
    column = 0;
    return getter_getc(g.get()) == -1;
}

void readback_clear(readback_batch& b) {
    b.text.clear();
    b.cell_bytes.clear();
    b.cell_ends.clear();
    b.rows.clear();
}

size_t readback_record(std::string_view text, const std::string_view* cells, size_t n) {
    readback_batch b;
    b.text = text;
    readback_add(b, cells, n, 1);
    uint64_t row = 0;
    size_t column = 0;
    return readback_check(b, n, row, column) ? n : column;
}

// ---- the read-back thread ------------------------------------------------------------------------------------

struct readback_thread::state {
    struct job {
        const readback_batch* batch;
        bool done, ok;
        uint64_t row;
        size_t column;
    };
    size_t columns;
    mutable std::mutex m;
    std::condition_variable cv;
    std::deque<job> jobs;  // oldest first; those before `next` are done
    size_t next = 0;
    bool quit = false;
    std::thread worker;
};

readback_thread::readback_thread(size_t columns) : s_(new state) {
    s_->columns = columns;
    s_->worker = std::thread([this] { run(); });
}

readback_thread::~readback_thread() {
    {
        std::lock_guard<std::mutex> lock(s_->m);
        s_->quit = true;
    }
    s_->cv.notify_all();
    s_->worker.join();
    delete s_;
}

void readback_thread::run() {
    std::unique_lock<std::mutex> lock(s_->m);
    for (;;) {
        s_->cv.wait(lock, [this] { return s_->quit || s_->next < s_->jobs.size(); });
        if (s_->next == s_->jobs.size()) return;
        const readback_batch* b = s_->jobs[s_->next].batch;
        lock.unlock();
        uint64_t row = 0;
        size_t column = 0;
        bool ok = readback_check(*b, s_->columns, row, column);
        lock.lock();
        state::job& j = s_->jobs[s_->next++];
        j = {b, true, ok, row, column};
        s_->cv.notify_all();
    }
}

void readback_thread::start(const readback_batch* b) {
    {
        std::lock_guard<std::mutex> lock(s_->m);
        s_->jobs.push_back({b, false, false, 0, 0});
    }
    s_->cv.notify_all();
}

size_t readback_thread::in_work() const {
    std::lock_guard<std::mutex> lock(s_->m);
    return s_->jobs.size();
}

bool readback_thread::wait_oldest(uint64_t& row, size_t& column) {
    std::unique_lock<std::mutex> lock(s_->m);
    s_->cv.wait(lock, [this] { return s_->jobs.empty() || s_->jobs.front().done; });
    if (s_->jobs.empty()) return true;
    state::job j = s_->jobs.front();
    s_->jobs.pop_front();
    --s_->next;
    row = j.row;
    column = j.column;
    return j.ok;
}
