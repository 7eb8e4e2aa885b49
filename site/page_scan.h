// Byte scans of a page's tags that take time linear in its size: what can be
// known of a page before, or instead of, handing it to the HTML parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vexmor::site {

// Nesting past which a page is not parsed at all. Gumbo's time grows faster
// than the square of the depth (2000 nested <div> take 0.04 s on the
// development machine, 10 000 take 0.8 s, 20 000 take 11 s); Chromium itself
// nests no deeper than 512, and help pages rarely pass 30.
inline constexpr std::size_t kNestingLimit = 2048;

// A rough depth of the page's elements, counted up to `limit + 1` (the scan
// stops there): start tags of elements that stay open until closed, minus
// their end tags. Elements without end tags (<br>), and those a later one of
// their kind closes by itself (<p>, <li>, <td>, <a>, ...), are not counted;
// comments and the text of <script>, <style> and the like are skipped.
std::size_t NestingDepth(std::string_view page, std::size_t limit = kNestingLimit);

// The same depth, and the sum of the depths at which each counted element
// opens: what the parser's checks of the open elements cost, roughly (each
// start tag looks down the stack of open elements). The scan stops once the
// depth passes `limit`.
struct Nesting {
    std::size_t deepest = 0;
    std::uint64_t work = 0;
};
Nesting NestingOf(std::string_view page, std::size_t limit = kNestingLimit);

// Where a <meta charset> goes in a page not parsed: after its <head> tag,
// else after its <html> tag, else before its first other tag (after a
// DOCTYPE and comments, so as not to change the page's mode), else after
// those when the page has no element at all.
std::size_t DeclarationPlaceByScan(std::string_view page);

// Whether the word "charset" appears anywhere in `page`, in any case: a page
// without it declares none.
bool HoldsCharsetWord(std::string_view page);

}  // namespace vexmor::site
