// How much a site export lets the HTML parser spend: on one page, and on
// the pages it had to give up, together.
#pragma once

#include <cstddef>
#include <cstdint>

#include "site/page_scan.h"

namespace vexmor::site {

// Processor time a page may take to parse: a base, and so much for each MiB
// of it. Gumbo reads about 12 MB of plain markup a second here, so a real
// page of 16 MiB (the largest parsed) takes 1.3 s of its 4.25 s.
inline constexpr double kParseBaseSeconds = 0.25;
inline constexpr double kParseSecondsPerMiB = 0.25;

// What the nesting scan lets through: the parser's work on the open
// elements (Nesting::work) up to a base and so much per byte. The fixtures'
// pages stay below 0.25 per byte (help pages nest some 10 to 30 deep); a
// page that opens 2000 <div> and closes them again, over and over, comes
// to 90, and gumbo takes about 2 ns for each unit: the base and 8 a byte
// cost it some 0.01 s and 0.02 s a MiB.
inline constexpr std::uint64_t kNestingWorkBase = 4'000'000;
inline constexpr std::uint64_t kNestingWorkPerByte = 8;

// Once the pages given up in one export have cost this much processor time
// together, each further page is given up at once when nested deeper than
// kSpentNestingLimit, and the others get the short allowance: a help file of
// many hostile pages costs seconds, not minutes, while a real page
// (milliseconds, a few levels deep) still fits.
inline constexpr double kRunGiveUpSeconds = 4.0;
inline constexpr std::size_t kSpentNestingLimit = 256;
inline constexpr double kSpentBaseSeconds = 0.05;
inline constexpr double kSpentSecondsPerMiB = 0.15;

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
    // Whether a page of `bytes` so nested is given up without a parse.
    bool TooNested(const Nesting& nesting, std::size_t bytes) const;
    // The depth past which the nesting scan may stop.
    std::size_t NestingLimit() const { return Spent() ? kSpentNestingLimit : kNestingLimit; }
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

}  // namespace vexmor::site
