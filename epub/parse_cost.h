// What libxml2's HTML parser will cost on a page, told by one linear look at
// its tags before the parse. The parser compares each attribute of a start
// tag with every one before it, and walks its stack of open elements at each
// tag: a page of a few MB can keep it busy for minutes. A page whose cost
// passes its budget is written as its text instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexmor::epub {

// Work allowed to the parse of one page: this much per byte of its markup,
// and a fixed allowance. Real pages cost about twice their size.
inline constexpr std::uint64_t kParseWorkPerByte = 64;
inline constexpr std::uint64_t kParseWorkAllowance = 1u << 20;
// Work allowed to all the pages of a book together, per byte of them: a
// page may be costly, a book of such pages is written as text from the page
// that spends the rest on.
inline constexpr std::uint64_t kRunWorkPerByte = 16;
inline constexpr std::uint64_t kRunWorkAllowance = 64u << 20;

struct ParseCost {
    std::uint64_t work = 0;  // bytes, plus attribute pairs compared, plus open elements walked
    std::size_t mostAttributes = 0;  // of one start tag
};

// The cost of `markup`, in any charset whose tags are ASCII bytes (UTF-8,
// the code pages, GBK, Big5, Shift_JIS); UTF-16 is looked at once decoded.
// The parse is taken to stop, as it does, where more than `deepest` elements
// are open.
ParseCost ParseCostOf(std::string_view markup, unsigned deepest);

// The work a page of `bytes` may take.
inline std::uint64_t ParseBudgetOf(std::uint64_t bytes) { return kParseWorkAllowance + kParseWorkPerByte * bytes; }

// Why a page of this cost is not parsed ("" when it may be), for the note
// that names it.
std::string TooCostlyReason(const ParseCost& cost, std::uint64_t bytes);

// The parse work of a whole book, charged page after page in the book's
// order. Not for several threads at once.
class RunBudget {
public:
    // Whether a page of `bytes` and `cost` may be parsed; it is charged
    // when it may.
    bool Charge(std::uint64_t bytes, const ParseCost& cost);

private:
    std::uint64_t pageBytes_ = 0;
    std::uint64_t spent_ = 0;
};

}  // namespace vexmor::epub
