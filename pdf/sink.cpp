// The PDF letter sink: loads the PDF module on first use and hands it each letter's text.
#include "pdf/sink.h"

#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/module.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef BRIMOX_MODULE_DIR
#define BRIMOX_MODULE_DIR "/usr/local/lib/brimox"
#endif

// Each document is written by the loaded module into a temporary file beside its target, which is
// renamed into place once the module has closed it successfully. A single-document run opens it in
// the constructor and closes it in end_run; a folder run opens one in person and closes it in
// end_letter, so person comes before that person's begin_letter. With no document open,
// begin_letter and line do nothing, so a person refused by person leaves no file. A failed module
// call is reported through fail_now, which removes the temporary file first.
bool pdf_built() { return BRIMOX_HAVE_PDF != 0; }

namespace {

[[noreturn]] void report(const std::string& text) {
    std::fprintf(stderr, "brimox: %s\n", text.c_str());
    program_exit(1);
}

}  // namespace

pdf_sink::pdf_sink(const pdf_layout& layout, std::string path, bool folder, std::string title, long long epoch)
    : layout_(layout), path_(std::move(path)), title_(std::move(title)), folder_(folder), epoch_(epoch) {
    std::string error;
    void* entry = module_symbol(PDF_MODULE_FILE, BRIMOX_MODULE_DIR, PDF_MODULE_SYMBOL, &error);
    if (!entry) report("cannot load the PDF module: " + error);
    api_ = reinterpret_cast<const pdf_module_api* (*)()>(entry)();
    // Compared before the table's functions are called, since their signatures hold only for the
    // same version.
    if (api_->version != PDF_MODULE_VERSION) report("the PDF module " + std::string(PDF_MODULE_FILE) + " is of another version");
    if (!folder_) open(path_);
}

pdf_sink::~pdf_sink() { drop_document(); }

void pdf_sink::open(const std::string& path) {
    current_ = path;
    // The suffix takes seven characters and the terminating null one, so a path of up to 4088
    // bytes fits the 4096-byte buffer.
    if (path.size() + 8 > sizeof temporary_) report("the name '" + path + "' is too long");
    std::snprintf(temporary_, sizeof temporary_, "%s.XXXXXX", path.c_str());
    // The signal handling keeps a pointer to temporary_ itself, so the array must stay put while
    // it holds a name.
    const int fd = make_file_removed_on_signal(temporary_);
    if (fd < 0 || !set_file_mode(fd, new_file_mode())) {
        // Saved first, because closing and removing the file may change errno.
        const int failure = errno;
        if (fd >= 0) close_file(fd);
        drop_document();
        report("cannot write '" + path + "': " + std::strerror(failure));
    }
    document_ = api_->open(&layout_, fd, path.c_str(), title_.c_str(), epoch_, error_, sizeof error_);
    if (!document_) {
        failed_ = true;
        check();
    }
    columns_ = api_->columns(document_);
}

// The document given up: what it had written goes.
void pdf_sink::drop_document() {
    if (document_) api_->close(document_, false, nullptr, 0);
    document_ = nullptr;
    if (temporary_[0]) std::remove(temporary_);
    // An empty name frees the slot that signal removal holds for this file, and makes a second
    // call do nothing.
    temporary_[0] = '\0';
}

[[noreturn]] void pdf_sink::fail_now() {
    drop_document();
    report(error_);
}

bool pdf_sink::person(const char* key, const char* value, unsigned long long n, const char* list) {
    const std::string who = "person " + std::to_string(n) + " of " + list;
    const size_t length = std::strlen(value);
    // A leading dot also covers "." and "..", and a slash would lead into another directory.
    if (length == 0 || value[0] == '.' || std::strchr(value, '/')) {
        std::fprintf(stderr, "brimox: --pdf-dir: %s has the %s '%s', which cannot name a file (empty, with a '/', "
                     "or beginning with '.'): no PDF for this person\n", who.c_str(), key, value);
        return false;
    }
    // emplace keeps the number stored first, so when persons 3 and 9 share a value the report can
    // name both.
    const auto [place, added] = seen_.emplace(value, n);
    if (!added)
        report("--pdf-dir: persons " + std::to_string(place->second) + " and " + std::to_string(n) + " of " + list +
               " share the " + key + " '" + value + "': they cannot share the file '" + path_ + "/" + value + ".pdf'");
    open(path_ + "/" + value + ".pdf");
    return true;
}

void pdf_sink::begin_letter() {
    if (!document_) return;
    ++letters_;
    if (!api_->begin_letter(document_, error_, sizeof error_)) failed_ = true;
    check();
}

void pdf_sink::line(std::string_view text, bool, bool form_feed) {
    if (!document_) return;
    // A form feed follows its line's text, and is not sent when the text has failed.
    if (!api_->text(document_, text.data(), text.size(), error_, sizeof error_) ||
        (form_feed && !api_->text(document_, "\f", 1, error_, sizeof error_)))
        failed_ = true;
    check();
}

void pdf_sink::close_document() {
    // Read while the document is still open; wrapped lines add up over all documents, while the
    // widest is a maximum.
    wrapped_ += api_->wrapped_lines(document_);
    const unsigned long widest = api_->widest_line(document_);
    if (widest > widest_) widest_ = widest;
    pdf_document* d = document_;
    // Cleared before the close, so that drop_document, reached through fail_now, cannot close it a
    // second time.
    document_ = nullptr;
    if (!api_->close(d, true, error_, sizeof error_)) fail_now();
    if (std::rename(temporary_, current_.c_str()) != 0) {
        std::snprintf(error_, sizeof error_, "cannot put the PDF in place as '%s': %s", current_.c_str(),
                      std::strerror(errno));
        fail_now();
    }
    temporary_[0] = '\0';
}

void pdf_sink::end_letter(bool) {
    if (folder_ && document_) close_document();
}

void pdf_sink::end_run() {
    if (!folder_ && document_) {
        // The constructor has already opened the document, so a run without letters has to discard
        // it.
        if (letters_ == 0) {
            drop_document();
            std::fprintf(stderr, "brimox: no letter was written, so no PDF either: '%s' is not written\n", path_.c_str());
            return;
        }
        close_document();
    }
    // Both sinks of a run that has --pdf and --pdf-dir wrap the same lines: the first says so for both.
    static bool warned = false;
    if (wrapped_ > 0 && !warned) {
        warned = true;
        std::fprintf(stderr, "brimox: warning: %llu line%s wider than the page (%llu columns) %s wrapped (the widest: "
                     "%llu columns)\n", wrapped_, wrapped_ == 1 ? "" : "s", columns_, wrapped_ == 1 ? "was" : "were",
                     widest_);
    }
}

void pdf_sink::check() {
    if (failed_) fail_now();
}
