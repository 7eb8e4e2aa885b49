// Byte scans of a page's tags that take time linear in its size: what can be
// known of a page before, or instead of, handing it to the HTML parser.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vexmor::site {

// A tag of a page as TagScanner reads it.
struct Tag {
    enum class Kind { Start, End, Other };  // Other: a comment, DOCTYPE, processing instruction
    Kind kind = Kind::Other;
    std::size_t begin = 0, end = 0;  // the tag's bytes, '<' to after '>'
    // The name in lower case; a name longer than the buffer is "?", which
    // matches no name looked for.
    std::array<char, 16> buffer{};
    std::string_view name;
    bool selfClosing = false;
    std::size_t attributes = 0;  // names of attributes, each one counted
};

// The tags of a page one after the other, read as a browser's tokenizer
// reads them (a '>' in a quoted value does not end a tag, a quote opens a
// value only right after "NAME="); the text between them is passed over,
// as is the text of elements whose content is no markup (<script>, <style>,
// <title>, ...). Works on any charset whose tags are ASCII bytes.
class TagScanner {
public:
    explicit TagScanner(std::string_view page) : page_(page) {}
    // The next tag into `tag`; false at the page's end.
    bool Next(Tag& tag);

private:
    // After the end of a comment whose text starts at `i`: "-->", "--!>",
    // or at once for "<!-->" and "<!--->".
    std::size_t EndOfComment(std::size_t i) const;
    // After the '>' that ends the tag whose attributes start at `i`.
    std::size_t EndOfTag(std::size_t i, Tag& tag) const;
    // The content of <script>, <style>, ... is text up to its end tag.
    void SkipRawText(std::string_view name);

    std::string_view page_;
    std::size_t at_ = 0;
};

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
