// The PDF letter sink: every letter into one document, or one document for each person in a folder.
#pragma once

#include "driver/sink.h"
#include "pdf/api.h"

#include <string>
#include <unordered_map>

// Whether this build has its PDF module (cairo and pango were found when it was built).
bool pdf_built();

class pdf_sink final : public letter_sink {
public:
    // One document at path (single), or one in the folder path for each person (see person). title names the
    // documents; epoch (negative for none) dates them. A failure to load the module or to start the document
    // ends the program with its report.
    pdf_sink(const pdf_layout& layout, std::string path, bool folder, std::string title, long long epoch);
    ~pdf_sink() override;

    // Under a folder: the next letter is the person's, number n of list, whose key field is key with the value
    // value. False with a report on standard error when the value cannot name a file (the person is left out);
    // a value met before ends the program with its report.
    bool person(const char* key, const char* value, unsigned long long n, const char* list);

    void begin_letter() override;
    void line(std::string_view text, bool plain, bool form_feed) override;
    void end_letter(bool whole) override;
    void end_run() override;
    void check() override;
    bool takes_reprints() const override { return false; }

private:
    [[noreturn]] void fail_now();
    void open(const std::string& path);
    void close_document();
    void drop_document();

    const pdf_module_api* api_ = nullptr;
    pdf_layout layout_;
    std::string path_, title_, current_;
    bool folder_;
    long long epoch_;
    pdf_document* document_ = nullptr;
    // The temporary file of the document being written, beside it, renamed when it is complete; a signal that
    // ends the program removes it (empty while there is none).
    char temporary_[4096] = "";
    bool failed_ = false;
    char error_[512] = "";
    unsigned long long letters_ = 0, wrapped_ = 0, widest_ = 0, columns_ = 0;
    std::unordered_map<std::string, unsigned long long> seen_;  // the values met, and whose they were
};
