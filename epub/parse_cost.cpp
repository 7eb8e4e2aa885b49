#include "epub/parse_cost.h"

#include <algorithm>

namespace vexmor::epub {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Elements the parser never leaves open: they add nothing to the depth.
bool IsEmptyElement(std::string_view name) {
    static constexpr std::string_view kEmpty[] = {"br", "img", "hr", "meta", "link", "input", "param", "area",
                                                  "base", "col", "basefont", "frame", "isindex"};
    if (name.size() > 8) return false;
    char folded[8];
    for (std::size_t i = 0; i < name.size(); ++i) folded[i] = static_cast<char>(name[i] | 0x20);
    const std::string_view lower(folded, name.size());
    return std::find(std::begin(kEmpty), std::end(kEmpty), lower) != std::end(kEmpty);
}

}  // namespace

ParseCost ParseCostOf(std::string_view markup, unsigned deepest) {
    ParseCost cost;
    cost.work = markup.size();
    std::uint64_t depth = 0;
    const std::size_t size = markup.size();
    std::size_t at = 0;
    while ((at = markup.find('<', at)) != std::string_view::npos) {
        ++at;
        if (at >= size) break;
        if (markup.compare(at, 3, "!--") == 0) {
            const std::size_t end = markup.find("-->", at + 3);
            if (end == std::string_view::npos) break;
            at = end + 3;
            continue;
        }
        if (markup[at] == '/') {
            // The parser looks for the element to close down its stack.
            cost.work += depth;
            if (depth > 0) --depth;
            continue;
        }
        if (!IsLetter(markup[at])) continue;
        const std::size_t nameStart = at;
        while (at < size && !IsSpace(markup[at]) && markup[at] != '>' && markup[at] != '/') ++at;
        const std::string_view name = markup.substr(nameStart, at - nameStart);
        std::uint64_t attributes = 0;
        while (at < size && markup[at] != '>') {
            if (IsSpace(markup[at]) || markup[at] == '/') {
                ++at;
                continue;
            }
            ++attributes;
            while (at < size && !IsSpace(markup[at]) && markup[at] != '>' && markup[at] != '=') ++at;
            while (at < size && IsSpace(markup[at])) ++at;
            if (at >= size || markup[at] != '=') continue;
            ++at;
            while (at < size && IsSpace(markup[at])) ++at;
            if (at < size && (markup[at] == '"' || markup[at] == '\'')) {
                const std::size_t close = markup.find(markup[at], at + 1);
                at = close == std::string_view::npos ? size : close + 1;
            } else {
                while (at < size && !IsSpace(markup[at]) && markup[at] != '>') ++at;
            }
        }
        // Each attribute is compared with those before it; the stack is
        // walked to close what the new element ends.
        cost.work += attributes * (attributes - (attributes > 0 ? 1 : 0)) / 2 + depth;
        cost.mostAttributes = std::max<std::size_t>(cost.mostAttributes, static_cast<std::size_t>(attributes));
        // The parse stops where the elements open pass `deepest`.
        if (!IsEmptyElement(name) && ++depth > deepest) break;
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
