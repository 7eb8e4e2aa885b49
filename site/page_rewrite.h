// A help page made readable in a browser: its links repaired (see
// link_target.h) and, where it declares none, its charset named. Every byte
// outside the rewritten attribute values and the inserted declaration is the
// page's own.
#pragma once

#include <string>
#include <string_view>

#include "site/link_target.h"
#include "site/parse_budget.h"

namespace vexmor::site {

struct PageCharset {
    std::string iconvName;  // the help file's code page, for a page that names none; may be empty
    std::string webLabel;   // the same as browsers name it; empty: unknown
};

// Pages above this size are copied as they are: the parser's tree of a page
// takes many times its size.
inline constexpr std::size_t kPageRewriteLimit = 16u << 20;

// Why a page was copied as it is instead of repaired.
enum class PageGivenUp {
    No,
    TooLarge,  // above kPageRewriteLimit
    TooDeep,   // nested too deep, or too often deep (ParseBudget::TooNested): never parsed
    TooSlow,   // its parse ran over the budget's allowance
};

struct RewrittenPage {
    std::string bytes;
    PageGivenUp givenUp = PageGivenUp::No;
    // For a page given up: a charset declaration was still put in, as the
    // page named none (found without a parse).
    bool charsetAdded = false;
};

// The page rewritten; `page` itself when nothing changes. A page in UTF-16
// without a byte order mark (SniffedUtf16) gets the mark of its byte order
// in front, which is what tells a browser, and is not parsed. A page given
// up on keeps its bytes, but for a charset declaration where it has no word
// "charset" at all. The parse's time is taken from `budget`.
RewrittenPage RewritePageWithin(std::string_view page, const LinkContext& context, const PageCharset& charset,
                                ParseBudget& budget);
// The same with a budget of its own.
std::string RewritePage(std::string_view page, const LinkContext& context, const PageCharset& charset);

// What a note about a page given up says after its name: "page too deeply
// nested to repair; copied as it is". Empty for PageGivenUp::No.
std::string GivenUpText(const RewrittenPage& page);

// The charset that a <meta> element of `html` declares (as written, in
// lower case), or empty.
std::string DeclaredCharsetOf(std::string_view html);

// False when a byte look at `page` shows that RewritePage would change
// nothing that matters: ASCII only (so any charset reads it alike), a word
// "charset", no '\', no help-scheme link, and no word that is a written
// stream's name or folder under another case.
bool PageMayNeedRewrite(std::string_view page, const SiteNames& names);

}  // namespace vexmor::site
