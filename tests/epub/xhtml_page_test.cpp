// The page cleaner: what XHTML a help page becomes. Every page it writes
// must be well-formed XML, whatever it was given.
#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <memory>

#include "epub/book_links.h"
#include "epub/xhtml_page.h"
#include "site/site_names.h"
#include "tests/common/case_name.h"
#include "tests/site/site_test_files.h"
#include "tests/support/byte_writer.h"

namespace vexmor::epubtest {
namespace {

using testsupport::ToBytes;

// Builds once everything XhtmlPage needs: a help file with two pages and an image, a book order
// that takes every item in file order, the book's names, the site names, and links resolved for
// the file name test.chm. The members are declared in the order the initializer list uses them.
// book_ reads order_, and links_ reads book_ and names_, so reordering the declarations would
// build them from unset members.
class Cleaner {
public:
    // Stored paths begin with a slash. The test pages link to them without it and in any case, as
    // with PIC.GIF for /pic.gif.
    Cleaner()
        : help_({{"/a.htm", ToBytes("<p>a</p>"), 0},
                 {"/b/c.htm", ToBytes("<p>c</p>"), 0},
                 {"/pic.gif", sitetest::TinyGif(), 0}}),
          order_(AllOf(help_.Items())),
          book_(help_.Items(), order_),
          names_(help_.Items()),
          links_(book_, names_, "test.chm") {}

    // Cleans html as the page a.htm. fallback is the iconv name put into the input's charset, and
    // the meta charset and UTF-16 cases show the page's own bytes overriding it. input.bytes is a
    // view of html, so html has to outlive the XhtmlPage call, which it does here.
    std::string Page(std::string_view html, const std::string& fallback = "CP1252") const {
        epub::PageInput input;
        input.bytes = html;
        // Every case is cleaned as a.htm, which is why a link to #gone or a.htm#gone comes back as
        // a.xhtml.
        input.page = book_.Find("a.htm");
        input.links = &links_;
        input.charset.iconvName = fallback;
        input.language = "en-US";
        return epub::XhtmlPage(input);
    }

private:
    // Indices 0 to Count-1, so the book reads the items in the order the help file lists them.
    // With no items the order is empty.
    static std::vector<std::size_t> AllOf(const TChmItems& items) {
        std::vector<std::size_t> all;
        for (std::size_t i = 0; i < items.Count(); ++i) all.push_back(i);
        return all;
    }
    sitetest::OpenHelpFile help_;
    std::vector<std::size_t> order_;
    epub::BookNames book_;
    site::SiteNames names_;
    epub::BookLinks links_;
};

// Uses libxml2's XML reader rather than its HTML one, so an unclosed tag or a bare ampersand
// fails. NONET stops any fetch, NOERROR and NOWARNING keep the parser quiet, and HUGE lifts
// libxml2's fixed limits so the deep-nesting cases are judged on form alone.
bool IsWellFormed(const std::string& xml, std::string& why) {
    const std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "page.xhtml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE),
        xmlFreeDoc);
    if (!document) {
        // With no document, the last libxml2 error gives the reason. If it has no message, why
        // gets a generic text.
        const xmlError* error = xmlGetLastError();
        why = error && error->message ? error->message : "not well-formed";
        return false;
    }
    return true;
}

// `text` (ASCII and Latin-1 only) in UTF-16, without a byte order mark.
std::string Utf16(std::u16string_view text, bool bigEndian) {
    std::string bytes;
    for (const char16_t c : text) {
        // Each code unit splits into its high and low byte, and big-endian writes the high byte
        // first. For example, U+00E9 becomes 00 E9 big-endian and E9 00 little-endian.
        const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// holds are pieces the cleaned page must contain and lacks are pieces it must not. Both are plain
// substring searches, so they pin the cleaner's exact attribute order, quoting and self-closing
// form.
struct PageCase {
    const char* name;
    std::string html;
    std::vector<std::string> holds;
    std::vector<std::string> lacks;
};

class CleanedPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(CleanedPage, IsWellFormedAndAsExpected) {
    // static, so the help file and its links are built once and shared by every case of the suite.
    static const Cleaner cleaner;
    const PageCase& c = GetParam();
    const std::string page = cleaner.Page(c.html);
    std::string why;
    EXPECT_TRUE(IsWellFormed(page, why)) << why << "\n" << page;
    // page.find returns npos when a piece is absent, so each failure prints the piece and the
    // whole page.
    for (const std::string& piece : c.holds) EXPECT_NE(page.find(piece), std::string::npos) << piece << "\n" << page;
    for (const std::string& piece : c.lacks) EXPECT_EQ(page.find(piece), std::string::npos) << piece << "\n" << page;
}

// The lambda at the end uses each case's name as its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanedPage,
    ::testing::Values(
        PageCase{"ListsHoldOnlyItems", "<ul><ul><li>x</ul>text<p>p</ul>",
                 {"<ul><li style=\"list-style-type:none;\"><ul><li>x</li></ul>text<p>p</p></li></ul>"}, {}},
        PageCase{"TermListsHoldOnlyTermsAndDefinitions", "<dl><p>p</p><dt>t<dd>d</dl>",
                 {"<dl><dd><p>p</p></dd><dt>t</dt><dd>d</dd></dl>"}, {}},
        PageCase{"ParagraphHoldingATableBecomesADiv", "<p>a<span><table><tr><td>c</td></tr></table></span></p>",
                 {"<div style=\"margin-top:1em;margin-bottom:1em;\">a<div><table><tbody><tr><td>c</td></tr></tbody></table>"},
                 {"<p>a"}},
        // What stands in a table outside its cells goes before it; cells and
        // rows standing alone get their row and row group.
        PageCase{"StrayTableContentKept",
                 "<table>loose<td>c1</td><p>para</p><tr><td>c2</td></tr><tbody><td>c3</td></tbody></table>",
                 {"loose<p>para</p><table><tbody><tr><td>c1</td></tr><tr><td>c2</td></tr></tbody>"
                  "<tbody><tr><td>c3</td></tr></tbody></table>"},
                 {}},
        PageCase{"TableInATableStandsBeforeIt",
                 "<table><table><tr><td>inner</td></tr></table><tr><td>outer</td></tr></table>",
                 {"<table><tbody><tr><td>inner</td></tr></tbody></table><table><tbody><tr><td>outer</td></tr>"}, {}},
        PageCase{"FormAroundRowsGoes", "<table><form><tr><td>a</td></tr></form><tr><td>b</td></tr></table>",
                 {"<table><tbody><tr><td>a</td></tr><tr><td>b</td></tr></tbody></table>"}, {"form"}},
        PageCase{"CellsOutsideATableAreTheirContent", "<div><td id=\"x\">cell</td><tr><td>row</td></tr></div>",
                 {"<div>cell", "row</div>"}, {"<td", "<tr"}},
        PageCase{"HeadingHoldingBlocksBecomesADiv", "<h1><span><div>x</div></span></h1>",
                 {"<div style=\"font-size:2em;font-weight:bold;margin:0.67em 0;\"><div><div>x</div></div></div>"}, {}},
        PageCase{"ListItemOutsideAList", "<li>loose</li>", {"<div style=\"display:list-item;\">loose</div>"}, {}},
        PageCase{"TablePartsInTheirOrder", "<table><tfoot><tr><td>f</td></tr></tfoot><tr><td>b</td></tr><caption>c</caption></table>",
                 {"<table><caption>c</caption><tbody><tr><td>b</td></tr></tbody><tfoot>"}, {}},
        PageCase{"ControlCharactersGo", "<p>a\x01" "b\x0B" "c\xC2\x85" "d</p>", {"<p>a"}, {"\x01", "\x0B", "\xC2\x85"}},
        PageCase{"TextAndValuesAreEscaped", "<p title='a\"b&lt;'>&lt;tag&gt; &amp; x</p>",
                 {"title=\"a&quot;b&lt;\"", "&lt;tag&gt; &amp; x"}, {}},
        PageCase{"IdsBecomeXmlNames", "<p id=\"a b\">1</p><p id=\"a b\">2</p><a href=\"#a%20b\">l</a>",
                 {"<p id=\"_-a_20b\">1</p><p>2</p>", "href=\"#_-a_20b\""}, {}},
        PageCase{"LinksToMissingFragmentsLeadToThePage", "<a href=\"#gone\">l</a><a href=\"a.htm#gone\">m</a>",
                 {"<a href=\"a.xhtml\">l</a><a href=\"a.xhtml\">m</a>"}, {"gone"}},
        PageCase{"LinksRepaired", "<a href=\"B\\C.HTM\">c</a><a href=\"ms-its:test.chm::/b/c.htm\">d</a>",
                 {"<a href=\"b/c.xhtml\">c</a><a href=\"b/c.xhtml\">d</a>"}, {}},
        PageCase{"ImagesOfTheBookStayOthersBecomeTheirText", "<img src=\"PIC.GIF\"><img src=\"x.png\" alt=\"gone\">",
                 {"<img src=\"pic.gif\" alt=\"\"/>gone"}, {"x.png"}},
        PageCase{"StyleElementsGoToTheHeadWithTheirLinks",
                 "<body><style><!-- p { background: url(PIC.GIF) } --></style><p>x</p></body>",
                 {"<style type=\"text/css\">\n  p { background: url(pic.gif) }  ", "</style>\n</head>"}, {"<!--"}},
        PageCase{"FramesBecomeLinks", "<frameset><frame src=\"b/c.htm\" name=\"main\"></frameset>",
                 {"<ul class=\"related-topics\"><li><a href=\"b/c.xhtml\">main</a></li></ul>"}, {"<frame"}},
        PageCase{"NamedCharsetIsRead", "<meta charset=\"windows-1252\"><p>caf\xE9</p>", {"caf\xC3\xA9"}, {}},
        // Word's prefixed elements are known by their local name.
        PageCase{"PrefixedElementsByTheirLocalName", "<div>a<o:p>b</o:p><st1:place>c</st1:place></div>",
                 {"<div>a<p>b</p>c</div>"}, {"o:p", "st1"}},
        PageCase{"NestingUnderTheParsersLimitStaysMarkup",
                 [] {
                     // 120 nested pairs give 240 open elements that are never closed. The cleaner
                     // must close them itself, and the holds piece checks the innermost pair.
                     std::string html;
                     for (int i = 0; i < 120; ++i) html += "<span><b>";
                     return html + "deep";
                 }(),
                 {"<span><b>deep</b></span>"}, {}},
        PageCase{"HostileNestingEndsAsText", std::string(40000, '<') + "div>" + std::string(60000, 'x'), {"xxxx"}, {}},
        // Elements that browsers never give content, left open by libxml2:
        // what follows is kept, not dropped with them.
        PageCase{"ContentAfterEmbedStays", "<p>a<embed src=\"x.swf\">after embed</p><p>next</p>",
                 {"<p>aafter embed</p><p>next</p>"}, {"embed src"}},
        PageCase{"ContentAfterWbrStays", "<p>a<wbr>b<source src=\"x\">c<bgsound src=\"y\">d</p>",
                 {"<p>a<wbr/>bcd</p>"}, {}},
        // libxml2 stops a value or a text run at a NUL: it is read as U+FFFD.
        PageCase{"NulInAnAttributeValueKeepsTheRest", std::string("<p title=\"x\0y\">after the value</p>", 34),
                 {"title=\"x\xEF\xBF\xBDy\">after the value</p>"}, {}},
        PageCase{"NulAtTheStartOfATextRun", std::string("<p>a</p><p>\0after the nul</p>", 29),
                 {"<p>\xEF\xBF\xBD" "after the nul</p>"}, {}},
        PageCase{"Utf16LittleEndianWithoutByteOrderMark", Utf16(u"<html><body><p>caf\u00E9 page</p></body></html>", false),
                 {"<p>caf\xC3\xA9 page</p>"}, {}},
        PageCase{"Utf16BigEndianWithoutByteOrderMark", Utf16(u"<html><body><p>caf\u00E9 page</p></body></html>", true),
                 {"<p>caf\xC3\xA9 page</p>"}, {}},
        PageCase{"DeeplyNestedElements",
                 [] {
                     // 3000 nested pairs give 6000 open elements, far deeper than the case above.
                     // This case asks only that the text survives and the page stays well-formed,
                     // whether or not the markup does.
                     std::string html;
                     for (int i = 0; i < 3000; ++i) html += "<span><b>";
                     return html + "deep";
                 }(),
                 {"deep"}, {}}),
    [](const ::testing::TestParamInfo<PageCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vexmor::epubtest
