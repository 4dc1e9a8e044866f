// Where letters go: the interface that letter printing writes every letter through, and a run's list of them.
#pragma once

#include <cstddef>
#include <string_view>

struct text_stream;

// One destination of the letters (the screen or the printer, the copy file; mail and PDF writers are sinks too).
// For every letter made line by line print_letter calls begin_letter, then line for each of its lines, page_done
// before each pause at a page end, and end_letter; the run calls end_run once after its last letter. A sink whose
// write has failed ends the program with its own report, always from check (which line and end_letter call too):
// each sink reports its failure one way.
class letter_sink {
public:
    letter_sink() = default;
    letter_sink(const letter_sink&) = delete;
    letter_sink& operator=(const letter_sink&) = delete;
    virtual ~letter_sink() = default;

    virtual void begin_letter() {}
    // One line as made: plain when it holds no line feed but perhaps as its last byte; form_feed when a form
    // feed follows it (the letter's last line under /ff). A page that ends in a form feed has it as the line's
    // last byte.
    virtual void line(std::string_view text, bool plain, bool form_feed) = 0;
    // The page is over and the run will pause: what the page holds must be out before the question.
    virtual void page_done() {}
    // The letter is over. whole: other sinks take it too, and it must leave now so that a failure is reported
    // before the next letter.
    virtual void end_letter(bool whole) = 0;
    // The run is over: the sink finishes what it writes (end marks, a spooler waited for).
    virtual void end_run() = 0;
    // Ends the program with the sink's report when one of its writes has failed.
    virtual void check() = 0;
    // The stream into which a letter may be composed straight, when the sink writes a letter's bytes exactly as
    // they are composed (standard output); null otherwise. A letter composed straight into it (the run's one
    // sink, without pauses) is neither begun nor ended with the calls above: the sink has nothing to begin, its
    // stream was checked as the letter went into it, and print_letter calls end_composed_letter after it.
    virtual text_stream* direct_stream() { return nullptr; }
    virtual void end_composed_letter() {}
    // Whether a page shown again at a pause (R) is given again; a sink that keeps each page once says no.
    virtual bool takes_reprints() const { return true; }
};

// The sinks of a run, in the order in which each line reaches them, and the stream that letters are composed
// straight into when there is one sink and it offers one.
inline constexpr size_t MAX_LETTER_SINKS = 4;
struct letter_sinks {
    letter_sink* a[MAX_LETTER_SINKS] = {};
    size_t k = 0;
    text_stream* direct = nullptr;
};

// Adds the sink to the list (a full list is a fault of the program: the report ends it).
void add_sink(letter_sinks& sinks, letter_sink& sink);
