/*
 * Gives ParseBudget's parse-time allowance for a page's size, and tests a page's scanned nesting
 * against fixed limits.
 */
#include "site/parse_budget.h"

namespace vexmor::site {

double ParseBudget::SecondsFor(std::size_t bytes) const {
    const double mib = static_cast<double>(bytes) / static_cast<double>(1u << 20);
    // Once Spent() holds, spent_ replaces page_; base 0.5 s plus 2 s per MiB gives 1.5 s for 512
    // KiB.
    const Allowance& allowance = Spent() ? spent_ : page_;
    return allowance.baseSeconds + allowance.secondsPerMiB * mib;
}

bool ParseBudget::TooNested(const Nesting& nesting, std::size_t bytes) const {
    if (nesting.deepest > NestingLimit()) return true;
    return nesting.work > kNestingWorkBase + kNestingWorkPerByte * static_cast<std::uint64_t>(bytes);
}

}  // namespace vexmor::site
