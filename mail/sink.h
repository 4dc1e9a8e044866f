// The letter sink of mail runs: each letter made into a message, shown as an mbox or delivered, and kept as .eml
// files.
#pragma once

#include "driver/sink.h"
#include "mail/deliver.h"
#include "mail/settings.h"

#include <cstdint>
#include <string>

class mail_sink final : public letter_sink {
public:
    // eml_dir: where each message is also written as NNNN.eml, or empty.
    mail_sink(const mail_settings& settings, std::string eml_dir);
    // Each message delivered from now on, not shown as the dry run's mbox.
    void deliver_with(mail_delivery* delivery) { delivery_ = delivery; }
    // The person whose letter comes next, by key value.
    void set_key(std::string_view key) { key_ = key; }
    void begin_letter() override { text_.clear(); }
    void line(std::string_view text, bool plain, bool form_feed) override;
    void end_letter(bool whole) override;
    void end_run() override;
    void check() override;
    bool takes_reprints() const override { return false; }

    uint64_t composed() const { return composed_; }
    uint64_t refused() const { return refused_; }

private:
    const mail_settings& settings_;
    mail_delivery* delivery_ = nullptr;
    std::string eml_dir_;
    std::string key_;
    std::string text_;
    uint64_t place_ = 0;
    uint64_t composed_ = 0;
    uint64_t refused_ = 0;
};
