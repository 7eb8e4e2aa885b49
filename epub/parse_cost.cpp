#include "epub/parse_cost.h"

#include <algorithm>

#include "site/page_scan.h"

namespace vexmor::epub {

namespace {

// Elements the parser never leaves open: they add nothing to the depth.
bool IsEmptyElement(std::string_view name) {
    static constexpr std::string_view kEmpty[] = {"br", "img", "hr", "meta", "link", "input", "param", "area",
                                                  "base", "col", "basefont", "frame", "isindex"};
    return std::find(std::begin(kEmpty), std::end(kEmpty), name) != std::end(kEmpty);
}

}  // namespace

ParseCost ParseCostOf(std::string_view markup, unsigned deepest) {
    ParseCost cost;
    cost.work = markup.size();
    std::uint64_t depth = 0;
    site::TagScanner scanner(markup);
    site::Tag tag;
    while (scanner.Next(tag)) {
        if (tag.kind == site::Tag::Kind::Other) continue;
        if (tag.kind == site::Tag::Kind::End) {
            // The parser looks for the element to close down its stack.
            cost.work += depth;
            if (depth > 0) --depth;
            continue;
        }
        // Each attribute is compared with those before it; the stack is
        // walked to close what the new element ends.
        const std::uint64_t attributes = tag.attributes;
        cost.work += attributes * (attributes - (attributes > 0 ? 1 : 0)) / 2 + depth;
        cost.mostAttributes = std::max(cost.mostAttributes, tag.attributes);
        // The parse stops where the elements open pass `deepest`.
        if (!IsEmptyElement(tag.name) && ++depth > deepest) break;
    }
    return cost;
}

std::string TooCostlyReason(const ParseCost& cost, std::uint64_t bytes) {
    if (cost.work <= ParseBudgetOf(bytes)) return {};
    return "markup too costly to parse (" + std::to_string(cost.mostAttributes) +
           " attributes on one element at most); written as its text";
}

bool RunBudget::Charge(std::uint64_t bytes, const ParseCost& cost) {
    pageBytes_ += bytes;
    const std::uint64_t allowed = kRunWorkAllowance + kRunWorkPerByte * pageBytes_;
    if (cost.work > allowed || spent_ > allowed - cost.work) return false;
    spent_ += cost.work;
    return true;
}

}  // namespace vexmor::epub
