// A page parsed by gumbo within a budget of processor time. Gumbo takes time
// that grows faster than the square of the nesting depth (20 000 nested
// <div> take 11 s), so a hostile page is given up on rather than parsed:
// before the parse by a scan of its tags (page_scan.h), during it by the
// clock (parse_budget.h).
#pragma once

#include <gumbo.h>

#include <memory>
#include <string_view>

namespace vexmor::site {

// Processor time a small text parsed by itself (an attribute value) may
// take; pages are parsed within a ParseBudget.
inline constexpr double kParseSecondsLimit = 0.25;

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
