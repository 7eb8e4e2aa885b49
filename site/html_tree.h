// A page parsed by gumbo within a budget of processor time. Gumbo takes time
// that grows with the square of the nesting depth (80 000 nested <ul> take
// over a minute), so a hostile page is given up on rather than parsed.
#pragma once

#include <gumbo.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace vexmor::site {

// Processor time a page may take to parse: a base, and so much for each MiB
// of it. Gumbo reads about 12 MB of plain markup a second here, so a real
// page of 16 MiB (the largest parsed) takes 1.3 s of its 4.25 s.
inline constexpr double kParseBaseSeconds = 0.25;
inline constexpr double kParseSecondsPerMiB = 0.25;
// Once the pages given up in one export have cost this much together, each
// further page gets the short allowance below: a help file of many hostile
// pages costs seconds, not minutes, while a real page (milliseconds) still
// fits.
inline constexpr double kRunGiveUpSeconds = 4.0;
inline constexpr double kSpentBaseSeconds = 0.05;
inline constexpr double kSpentSecondsPerMiB = 0.15;
// A small text parsed by itself (an attribute value).
inline constexpr double kParseSecondsLimit = kParseBaseSeconds;

// The processor time pages of one export may take to parse. Not shared
// between threads: one export parses its pages on one thread.
class ParseBudget {
public:
    struct Allowance {
        double baseSeconds;
        double secondsPerMiB;
    };
    ParseBudget() = default;
    ParseBudget(Allowance page, double runSeconds, Allowance spent) : page_(page), run_(runSeconds), spent_(spent) {}

    // What a page of `bytes` may take.
    double SecondsFor(std::size_t bytes) const;
    // A parse given up after `seconds`.
    void GaveUp(double seconds) { givenUpSeconds_ += seconds; }
    // Whether the pages given up so far cost more than the run may spend.
    bool Spent() const { return givenUpSeconds_ > run_; }

private:
    Allowance page_{kParseBaseSeconds, kParseSecondsPerMiB};
    double run_ = kRunGiveUpSeconds;
    Allowance spent_{kSpentBaseSeconds, kSpentSecondsPerMiB};
    double givenUpSeconds_ = 0;
};

class HtmlTree {
public:
    // nullptr when the parse ran over `seconds` of this thread's processor time.
    static std::unique_ptr<HtmlTree> Parse(std::string_view text, double seconds = kParseSecondsLimit);
    ~HtmlTree();
    HtmlTree(const HtmlTree&) = delete;
    HtmlTree& operator=(const HtmlTree&) = delete;

    const GumboNode* Document() const { return output_->document; }
    const GumboNode* Root() const { return output_->root; }

    struct Allocations;  // every block gumbo holds, freed together on give-up

private:
    HtmlTree() = default;
    std::unique_ptr<Allocations> allocations_;
    GumboOutput* output_ = nullptr;
};

}  // namespace vexmor::site
