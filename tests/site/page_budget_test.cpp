// Pages the rewrite gives up on (nested too deep, too slow to parse) and
// pages in UTF-16 without a byte order mark: what is written for them, and
// the byte scans that decide without a parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "site/parse_budget.h"
#include "site/page_rewrite.h"
#include "site/page_scan.h"
#include "site/site_names.h"
#include "tests/common/case_name.h"
#include "tests/site/site_test_files.h"

namespace vexmor::site {
namespace {

// Reserves the final size first so the appends never reallocate; times 0 gives an empty string.
std::string Repeated(std::string_view text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// depth is the most elements open at once, not how many remain: closed_in_turn ends with none open
// but expects 2.
struct DepthCase {
    const char* what;
    std::string page;
    std::size_t depth;
};

class NestingDepthTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(NestingDepthTest, CountsTheElementsThatStayOpen) {
    // A limit of one million is far above every case, so the scan never stops early here.
    EXPECT_EQ(NestingDepth(GetParam().page, 1000000), GetParam().depth);
}

// Traces. In quoted_bracket, the '>' and tags inside the quoted title are skipped, leaving the
// outer div and the last one: 2. In equals_starting_a_name, the quote follows an '=' that starts a
// name, so it opens no value and 1 + 10 divs count: 11. In svg_left_by_html, the first <div/> ends
// the SVG and each self-closing div then opens: 1 + 100 = 101.
INSTANTIATE_TEST_SUITE_P(
    Pages, NestingDepthTest,
    ::testing::Values(
        DepthCase{"empty", "", 0}, DepthCase{"text", "a < b, c <= d, <3", 0},
        DepthCase{"closed_in_turn", "<div><span>a</span></div><div><b>b</b></div>", 2},
        DepthCase{"nested", Repeated("<div>", 40) + Repeated("</div>", 40), 40},
        DepthCase{"unclosed_font", Repeated("<font color=red>x", 30), 30},
        DepthCase{"upper_case_end_tags", "<DIV><Ul></uL></div><div>", 2},
        DepthCase{"stray_end_tags", "</div></div><div>", 1},
        // Nothing open after them: void elements, and those the next of
        // their kind closes.
        DepthCase{"void_elements", Repeated("<br><img src=a><hr/><meta charset=x>", 50), 0},
        DepthCase{"closed_by_the_next", Repeated("<p>a<li>b<td>c<tr><option>d<a href=x>e", 100), 0},
        DepthCase{"lists_of_items", "<ul>" + Repeated("<li>item", 500) + "</ul>", 1},
        // What is no markup is passed over.
        DepthCase{"comment", "<!-- " + Repeated("<div>", 100) + " --><div>", 1},
        DepthCase{"script", "<script>var s = '" + Repeated("<div>", 100) + "';</script><div>", 1},
        DepthCase{"style_upper_case", "<STYLE>" + Repeated("<b>", 10) + "</Style ><b>", 1},
        DepthCase{"quoted_bracket", "<div title=\"a > <div><div>\"><div>", 2},
        DepthCase{"quoted_after_spaces", "<div title = 'a > <div><div>'><div>", 2},
        // A quote opens a value only after "NAME=", as in a browser: what the
        // scan skips, the parser skips too.
        DepthCase{"equals_starting_a_name", "<div =\">" + Repeated("<div>", 10), 11},
        DepthCase{"quote_inside_unquoted_value", "<div a=b=\"c>" + Repeated("<div>", 10) + "\">", 11},
        DepthCase{"abrupt_comment", "<!-->" + Repeated("<div>", 10), 10},
        DepthCase{"comment_ended_by_bang", "<!-- a --!>" + Repeated("<div>", 10), 10},
        DepthCase{"long_names", Repeated("<an-element-of-a-long-name>", 50), 50},
        DepthCase{"doctype", "<!DOCTYPE html><html><head></head><body><div>", 1},
        DepthCase{"plaintext", "<div><plaintext>" + Repeated("<div>", 100), 2},
        // A self-closing tag opens nothing in SVG, and opens its element
        // once a tag of HTML has ended the SVG.
        DepthCase{"svg_self_closing", "<svg>" + Repeated("<path d=\"M0\"/>", 100) + "</svg>", 1},
        DepthCase{"html_self_closing", Repeated("<div/>", 100), 100},
        DepthCase{"svg_left_by_html", "<svg>" + Repeated("<div/>", 100), 101}),
    test::CaseName<DepthCase>);

TEST(NestingOf, AddsTheDepthAtWhichEachElementOpens) {
    // <br> is void and <p> is of the kind the scan does not keep open. So the sum has four terms:
    // the divs at depths 0, 1 and 0, and the <b> at 1 inside the last div.
    EXPECT_EQ(NestingOf("<div><div></div></div><div><br><p>a<b>").work, 0u + 1 + 0 + 1);
    // Deep again and again: the work grows with each nest, the depth not.
    const std::string nest = Repeated("<div>", 100) + Repeated("</div>", 100);
    const Nesting nests = NestingOf(Repeated(nest, 10));
    EXPECT_EQ(nests.deepest, 100u);
    // Each nest opens its divs at depths 0 to 99, which sum to 4950. Ten nests give 49500, while
    // the deepest point stays 100.
    EXPECT_EQ(nests.work, 10u * (99 * 100 / 2));
}

TEST(NestingDepth, StopsPastTheLimit) {
    // The scan returns as soon as the count passes the limit: 11 for a limit of 10, not 100000.
    // With the limit left out, the two checks below pin the result to exactly kNestingLimit + 1,
    // and <ul>, unlike <li>, stays open.
    EXPECT_EQ(NestingDepth(Repeated("<div>", 100000), 10), 11u);
    EXPECT_LE(NestingDepth(Repeated("<ul>", 100000)), kNestingLimit + 1);
    EXPECT_GT(NestingDepth(Repeated("<ul>", 100000)), kNestingLimit);
}

// before is the prefix of page that must precede the inserted charset declaration.
struct PlaceCase {
    const char* what;
    std::string page;
    std::string before;  // what comes before the declaration
};

class DeclarationPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(DeclarationPlaceTest, PutsTheCharsetInTheHead) {
    EXPECT_EQ(GetParam().page.substr(0, DeclarationPlaceByScan(GetParam().page)), GetParam().before);
}

// The declaration goes after a <head> tag when there is one, else after <html>, else before the
// first tag that is not a comment or doctype, or at the end of a doctype-only page. A <head>
// inside a comment and a <header> tag do not count, and text with no tag gives 0.
INSTANTIATE_TEST_SUITE_P(
    Pages, DeclarationPlaceTest,
    ::testing::Values(
        PlaceCase{"after_head", "<!DOCTYPE html><html lang=en><HEAD ><title>", "<!DOCTYPE html><html lang=en><HEAD >"},
        PlaceCase{"after_html", "<html><body>", "<html>"},
        PlaceCase{"before_the_first_tag", "<!-- <head> --><!DOCTYPE x>\n<div>", "<!-- <head> --><!DOCTYPE x>\n"},
        PlaceCase{"head_later_than_a_comment", "<html><!-- c --><head>", "<html><!-- c --><head>"},
        PlaceCase{"no_tag", "text only", ""}, PlaceCase{"doctype_only", "<!DOCTYPE html>", "<!DOCTYPE html>"},
        PlaceCase{"header_is_not_head", "<html><header>", "<html>"}),
    test::CaseName<PlaceCase>);

TEST(HoldsCharsetWord, FindsTheWordInAnyCase) {
    // The word is matched in any letter case, but only as its seven letters together: "chars et"
    // and "charse" do not match.
    EXPECT_TRUE(HoldsCharsetWord("<meta http-equiv=Content-Type content=\"text/html; CharSet=gbk\">"));
    EXPECT_TRUE(HoldsCharsetWord("charset"));
    EXPECT_FALSE(HoldsCharsetWord("chars et, charse"));
}

const sitetest::OpenHelpFile& BudgetFile() {
    // One stored page, so a link written INTRO.HTM can be repaired to Intro.htm.
    static const sitetest::OpenHelpFile file({{"/html/Intro.htm", testsupport::ToBytes("a"), 0}});
    return file;
}

// The second name is the one written into the inserted meta tag, as the expected pages show.
const PageCharset kWestern{"CP1252", "windows-1252"};

// A page nested past the limit, with a link the rewrite would repair.
std::string DeepPage(std::string_view head) {
    // kNestingLimit + 10 divs put the page past the limit. The INTRO.HTM link would become
    // Intro.htm in a rewrite, so an unchanged link shows the page was only copied. The cases'
    // substr(12) skips the 12 bytes of "<html><head>", so the meta lands right after <head>.
    return "<html><head>" + std::string(head) + "</head><body><a href=\"INTRO.HTM\">x</a>" +
           Repeated("<div>", kNestingLimit + 10) + "deep</body></html>";
}

struct GivenUpCase {
    const char* what;
    std::string page;
    PageCharset charset;
    std::string expected;
    PageGivenUp givenUp;
    // note is what GivenUpText gives for the result, empty when nothing was given up.
    std::string note;
};

class GivenUpTest : public ::testing::TestWithParam<GivenUpCase> {};

TEST_P(GivenUpTest, CopiesThePageAsItIsButForItsCharset) {
    const GivenUpCase& c = GetParam();
    const SiteNames names(BudgetFile().Items());
    ParseBudget budget;
    const RewrittenPage page = RewritePageWithin(c.page, LinkContext{&names, "html", "t.chm"}, c.charset, budget);
    EXPECT_EQ(page.bytes, c.expected);
    EXPECT_EQ(page.givenUp, c.givenUp);
    EXPECT_EQ(GivenUpText(page), c.note);
    // Never parsed: nothing taken from the budget.
    EXPECT_FALSE(budget.Spent());
}

// A page holding UTF-8 multi-byte sequences gets utf-8 named although the given charset is
// Western. A page that already names a charset, holds the word anywhere, starts with a byte order
// mark or has no charset known is copied unchanged, without the "its charset named" ending.
// deep_again_and_again never passes the depth limit, but its work is 10 × (1999 × 2000 / 2) =
// 19,990,000 for 220,000 bytes.
INSTANTIATE_TEST_SUITE_P(
    Pages, GivenUpTest,
    ::testing::Values(
        GivenUpCase{"deep_without_charset", DeepPage("<title>t</title>"), kWestern,
                    "<html><head><meta charset=\"windows-1252\">" + DeepPage("<title>t</title>").substr(12),
                    PageGivenUp::TooDeep, "page too deeply nested to repair; copied as it is, its charset named"},
        GivenUpCase{"deep_in_utf8", DeepPage("<title>\xE4\xB8\xAD</title>"), kWestern,
                    "<html><head><meta charset=\"utf-8\">" + DeepPage("<title>\xE4\xB8\xAD</title>").substr(12),
                    PageGivenUp::TooDeep, "page too deeply nested to repair; copied as it is, its charset named"},
        GivenUpCase{"deep_with_charset", DeepPage("<meta charset=gbk>"), kWestern, DeepPage("<meta charset=gbk>"),
                    PageGivenUp::TooDeep, "page too deeply nested to repair; copied as it is"},
        // The word anywhere may be a declaration: without a parse, it is left.
        GivenUpCase{"deep_with_the_word_in_text", DeepPage("<title>charset</title>"), kWestern,
                    DeepPage("<title>charset</title>"), PageGivenUp::TooDeep,
                    "page too deeply nested to repair; copied as it is"},
        GivenUpCase{"deep_charset_unknown", DeepPage(""), PageCharset{}, DeepPage(""), PageGivenUp::TooDeep,
                    "page too deeply nested to repair; copied as it is"},
        GivenUpCase{"deep_with_byte_order_mark", "\xEF\xBB\xBF" + DeepPage(""), kWestern, "\xEF\xBB\xBF" + DeepPage(""),
                    PageGivenUp::TooDeep, "page too deeply nested to repair; copied as it is"},
        // Never deeper than the limit, but deep over and over.
        GivenUpCase{"deep_again_and_again", Repeated(Repeated("<div>", 2000) + Repeated("</div>", 2000), 10),
                    PageCharset{}, Repeated(Repeated("<div>", 2000) + Repeated("</div>", 2000), 10),
                    PageGivenUp::TooDeep, "page too deeply nested to repair; copied as it is"},
        GivenUpCase{"shallow_is_repaired", "<html><head></head><a href=\"INTRO.HTM\">x</a></html>", kWestern,
                    "<html><head><meta charset=\"windows-1252\"></head><a href=\"Intro.htm\">x</a></html>",
                    PageGivenUp::No, ""}),
    test::CaseName<GivenUpCase>);

// SecondsFor gives a base plus a share per MiB of page; 4u << 20 is 4 MiB. The run counts as spent
// only once the seconds passed to GaveUp exceed kRunGiveUpSeconds, so reaching it exactly is not
// enough. After that the smaller spent allowance applies, at 1 MiB even below the normal base.
TEST(ParseBudget, GivesTheShortAllowanceOnceTheRunSpentItsOwn) {
    ParseBudget budget;
    EXPECT_DOUBLE_EQ(budget.SecondsFor(0), kParseBaseSeconds);
    EXPECT_DOUBLE_EQ(budget.SecondsFor(4u << 20), kParseBaseSeconds + 4 * kParseSecondsPerMiB);
    budget.GaveUp(kRunGiveUpSeconds);
    EXPECT_FALSE(budget.Spent());
    budget.GaveUp(0.01);
    EXPECT_TRUE(budget.Spent());
    EXPECT_DOUBLE_EQ(budget.SecondsFor(2u << 20), kSpentBaseSeconds + 2 * kSpentSecondsPerMiB);
    EXPECT_LT(budget.SecondsFor(1u << 20), kParseBaseSeconds);
}

// A page is too nested when its deepest point passes the limit or its work passes kNestingWorkBase
// plus kNestingWorkPerByte per byte. Landing exactly on either bound is allowed, as each pair of
// checks shows.
TEST(ParseBudget, RefusesPagesNestedTooDeepOrTooOften) {
    ParseBudget budget;
    EXPECT_FALSE(budget.TooNested({kNestingLimit, 0}, 100));
    EXPECT_TRUE(budget.TooNested({kNestingLimit + 1, 0}, 100));
    EXPECT_FALSE(budget.TooNested({10, kNestingWorkBase + kNestingWorkPerByte * 1000}, 1000));
    EXPECT_TRUE(budget.TooNested({10, kNestingWorkBase + kNestingWorkPerByte * 1000 + 1}, 1000));
    // Once the run spent its time on pages given up, a page a little deep is
    // given up at once.
    EXPECT_EQ(budget.NestingLimit(), kNestingLimit);
    budget.GaveUp(kRunGiveUpSeconds + 1);
    EXPECT_EQ(budget.NestingLimit(), kSpentNestingLimit);
    EXPECT_TRUE(budget.TooNested({kSpentNestingLimit + 1, 0}, 100));
    EXPECT_FALSE(budget.TooNested({kSpentNestingLimit, 0}, 100));
}

// deeper is parsed while the budget is fresh but given up at once after it is spent, since its
// kSpentNestingLimit + 1 divs pass the lowered limit; 30 divs still stay under it.
TEST(RewritePageWithin, GivesUpPagesOfSomeDepthAtOnceOnceTheRunSpentItsTime) {
    const SiteNames names(BudgetFile().Items());
    const LinkContext context{&names, "html", "t.chm"};
    const std::string deeper = "<html><head></head><body>" + Repeated("<div>", kSpentNestingLimit + 1) + "</body>";
    const std::string shallower = "<html><head></head><body>" + Repeated("<div>", 30) + "</body>";
    ParseBudget budget;
    EXPECT_EQ(RewritePageWithin(deeper, context, kWestern, budget).givenUp, PageGivenUp::No);
    budget.GaveUp(kRunGiveUpSeconds + 1);
    EXPECT_EQ(RewritePageWithin(deeper, context, kWestern, budget).givenUp, PageGivenUp::TooDeep);
    EXPECT_EQ(RewritePageWithin(shallower, context, kWestern, budget).givenUp, PageGivenUp::No);
}

TEST(RewritePageWithin, GivesUpAParseOverItsAllowanceAndCountsIt) {
    const SiteNames names(BudgetFile().Items());
    // No time at all: the parser gives up at its first look at the clock.
    ParseBudget budget({0, 0}, 0.5, {0, 0});
    const std::string page = "<html><head><title>t</title></head><body>" +
                             Repeated("<p><a href=\"INTRO.HTM\">link</a> text", 200) + "</body></html>";
    const RewrittenPage first = RewritePageWithin(page, LinkContext{&names, "html", "t.chm"}, kWestern, budget);
    EXPECT_EQ(first.givenUp, PageGivenUp::TooSlow);
    // Though given up, the page is still copied with its charset named right after <head>, and
    // this one give-up leaves the budget unspent.
    EXPECT_EQ(first.bytes, "<html><head><meta charset=\"windows-1252\">" + page.substr(12));
    EXPECT_EQ(GivenUpText(first), "page took too long to parse to repair; copied as it is, its charset named");
    EXPECT_FALSE(budget.Spent());
    // Once more than the run's budget went to pages given up, it is spent.
    ParseBudget small({0.3, 0}, 0.5, {0, 0});
    EXPECT_DOUBLE_EQ(small.SecondsFor(page.size()), 0.3);
    small.GaveUp(small.SecondsFor(page.size()));
    small.GaveUp(small.SecondsFor(page.size()));
    EXPECT_TRUE(small.Spent());
    // Once spent, the allowance drops to the spent one, zero here, so the page is given up as too
    // slow again.
    EXPECT_EQ(RewritePageWithin(page, LinkContext{&names, "html", "t.chm"}, kWestern, small).givenUp,
              PageGivenUp::TooSlow);
}

// `ascii` as UTF-16 in the byte order asked for, without a mark.
std::string Utf16(std::string_view ascii, bool little) {
    // Both encoding names fix the byte order, so the conversion writes no mark.
    return sitetest::Encoded(ascii, little ? "UTF-16LE" : "UTF-16BE");
}

struct Utf16Case {
    const char* what;
    std::string page;
    std::string expected;
};

class Utf16PageTest : public ::testing::TestWithParam<Utf16Case> {};

// The expected page is the original behind the mark of its byte order: no meta is added, and the
// INTRO.HTM link is left as it is.
TEST_P(Utf16PageTest, GetsTheByteOrderMarkOfItsOrderAndNoDeclaration) {
    const SiteNames names(BudgetFile().Items());
    const LinkContext context{&names, "html", "t.chm"};
    EXPECT_EQ(RewritePage(GetParam().page, context, kWestern), GetParam().expected);
    // The quick look never passes such a page over.
    EXPECT_TRUE(PageMayNeedRewrite(GetParam().page, names));
    // Written once, it stays.
    EXPECT_EQ(RewritePage(GetParam().expected, context, kWestern), GetParam().expected);
}

// Holds a link the rewrite repairs in a single-byte page, so an unchanged link shows the UTF-16
// page was not rewritten.
const std::string kUtf16Markup = "<html><head><title>t</title></head><body><a href=\"INTRO.HTM\">x</a></body></html>";

// little_endian_after_spaces shows that a line break and spaces before the markup still let the
// order be found, with the mark put before them. Marked pages come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Pages, Utf16PageTest,
    ::testing::Values(Utf16Case{"little_endian", Utf16(kUtf16Markup, true), "\xFF\xFE" + Utf16(kUtf16Markup, true)},
                      Utf16Case{"big_endian", Utf16(kUtf16Markup, false), "\xFE\xFF" + Utf16(kUtf16Markup, false)},
                      Utf16Case{"little_endian_after_spaces", Utf16("\r\n  " + kUtf16Markup, true),
                                "\xFF\xFE" + Utf16("\r\n  " + kUtf16Markup, true)},
                      // With its mark, as it was.
                      Utf16Case{"little_endian_marked", "\xFF\xFE" + Utf16(kUtf16Markup, true),
                                "\xFF\xFE" + Utf16(kUtf16Markup, true)},
                      Utf16Case{"big_endian_marked", "\xFE\xFF" + Utf16(kUtf16Markup, false),
                                "\xFE\xFF" + Utf16(kUtf16Markup, false)}),
    test::CaseName<Utf16Case>);

}  // namespace
}  // namespace vexmor::site
