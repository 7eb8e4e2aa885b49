/*
 * Tests the entry page, the keyword page and the href rule they share. EntryHref turns a target
 * into a link inside the help file's folder, into a sibling help file's folder or onto the web, or
 * into an empty string for anything else. ChooseFirstTopic picks what the page's single iframe
 * loads and which outside link stands above the list, and EntryPage and KeywordPage then write
 * HTML with every name escaped. Each test builds SiteNames from the same three-stream help file.
 * The output is checked by substring and by walking every link the page makes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "site/entry_pages.h"
#include "site/site_names.h"
#include "tests/common/case_name.h"
#include "tests/site/page_links.h"
#include "tests/site/site_test_files.h"

namespace vexmor::site {
namespace {

// One file shared by all tests, built on first use. It holds a mixed-case path in a folder, to
// test case-blind lookup, and a name with non-ASCII characters and a space, to test
// percent-encoding.
const sitetest::OpenHelpFile& EntryFile() {
    static const sitetest::OpenHelpFile file({
        {"/a.htm", testsupport::ToBytes("a"), 0},
        {"/html/Intro.htm", testsupport::ToBytes("b"), 0},
        {"/页 面.htm", testsupport::ToBytes("d"), 0},
    });
    return file;
}

// Each local becomes a target titled with the entry's own name. An empty locals list gives an
// entry with no target, which the pages show as plain text.
SitemapEntry Entry(std::size_t depth, std::string name, std::vector<std::string> locals) {
    SitemapEntry entry;
    entry.depth = depth;
    entry.name = name;
    for (std::string& local : locals) entry.targets.push_back({name, std::move(local)});
    return entry;
}

struct HrefCase {
    const char* what;
    std::string local;
    std::string href;  // empty: shown as text only
};

class EntryHrefTest : public ::testing::TestWithParam<HrefCase> {};

TEST_P(EntryHrefTest, LinksOnlyWhatStaysInTheFolderOrIsOnTheWeb) {
    const HrefCase& c = GetParam();
    const SiteNames names(EntryFile().Items());
    // Links are resolved for test.chm, so an ms-its link naming that file maps into this folder
    // and one naming another file maps into ../ and that file's stem.
    EXPECT_EQ(EntryHref(c.local, LinkContext{&names, "", "test.chm"}), c.href);
}

// Stream names are found whatever their case or slashes and come back as stored, with the fragment
// kept. For example, HTML\intro.HTM#x becomes html/Intro.htm#x, and the non-ASCII name comes back
// as percent-encoded UTF-8. Script, data and file schemes, absolute, network or climbing paths,
// web links with spaces and names that match no stream all give an empty string.
INSTANTIATE_TEST_SUITE_P(
    Targets, EntryHrefTest,
    ::testing::Values(HrefCase{"stream", "a.htm", "a.htm"}, HrefCase{"stream_other_case", "HTML\\intro.HTM#x", "html/Intro.htm#x"},
                      HrefCase{"stream_beyond_ascii", "页 面.htm", "%E9%A1%B5%20%E9%9D%A2.htm"},
                      HrefCase{"help_scheme", "ms-its:test.chm::/a.htm", "a.htm"},
                      HrefCase{"other_help_file", "ms-its:other.chm::/x.htm", "../other/x.htm"},
                      HrefCase{"web", "http://example.com/a?b=c", "http://example.com/a?b=c"},
                      HrefCase{"web_with_space", "http://example.com/a b", ""},
                      HrefCase{"javascript", "javascript:alert(1)", ""},
                      HrefCase{"javascript_upper_case", "JavaScript:alert(1)", ""},
                      HrefCase{"javascript_with_tab", "java\tscript:alert(1)", ""},
                      HrefCase{"javascript_with_leading_space", " javascript:alert(1)", ""},
                      HrefCase{"vbscript", "vbscript:msgbox(1)", ""},
                      HrefCase{"data", "data:text/html,<script>alert(1)</script>", ""},
                      HrefCase{"file", "file:///etc/passwd", ""}, HrefCase{"file_upper_case", "FILE:/etc/passwd", ""},
                      HrefCase{"absolute_path", "/etc/passwd", ""},
                      HrefCase{"climbing_out", "../../../etc/passwd", ""},
                      HrefCase{"climbing_out_encoded", "%2e%2e/%2e%2e/etc/passwd", ""},
                      HrefCase{"network_path", "\\\\server\\share\\a.htm", ""},
                      HrefCase{"network_path_slashes", "//evil.example.com/a.htm", ""},
                      HrefCase{"other_help_file_climbing_out", "ms-its:other.chm::/../../../etc/passwd", ""},
                      HrefCase{"missing", "nothing.htm", ""}),
    test::CaseName<HrefCase>);

// Every link the page makes: inside the folder, or into a sibling help
// file's folder, or onto the web.
void ExpectLinksStayInside(const std::string& html) {
    for (const sitetest::PageLink& link : sitetest::LinksOf(html)) {
        const std::string& value = link.value;
        // Web and mail links and the blank frame source pass as they are. Every other link must be
        // relative.
        if (value.starts_with("http://") || value.starts_with("https://") || value.starts_with("mailto:") ||
            value == "about:blank")
            continue;
        ASSERT_TRUE(sitetest::IsRelativeLink(value)) << link.element << " " << link.attribute << "=" << value;
        std::string path = sitetest::LinkPath(value);
        // One leading ../ is allowed, for a sibling help file. A second one stays, so ../../x
        // becomes ../x and then fails the /../ check.
        if (path.starts_with("../")) path.erase(0, 3);  // a sibling help file's folder, once
        EXPECT_FALSE(path.starts_with('/')) << value;
        // Wrapping the path in slashes catches .. at the start, in the middle or at the end alike.
        // For example, a/.. becomes /a/../, which contains /../.
        EXPECT_EQ(("/" + path + "/").find("/../"), std::string::npos) << value;
        EXPECT_EQ(path.find('\\'), std::string::npos) << value;
    }
}

// Entry names, targets and the title carry markup, quotes, script schemes and a bad UTF-8 byte.
// The page must show the names as escaped text and make no link outside the folder.
TEST(EntryPage, ShowsHostileNamesAsTextAndLinksNothingOutside) {
    const SiteNames names(EntryFile().Items());
    Sitemap contents;
    // The first entry's name comes from the shared test files, and its escaped form is searched
    // for below.
    const std::string script = std::string(sitetest::kScriptName);
    contents.entries = {
        Entry(0, script, {"javascript:alert(1)"}),
        Entry(1, "\"><script>alert(2)</script>", {"a.htm"}),
        Entry(1, "file", {"file:///etc/passwd"}),
        Entry(2, "up", {"../../etc/passwd"}),
        Entry(0, "quote", {"a.htm\" onmouseover=\"alert(3)"}),
        Entry(0, "web", {"http://example.com/\"><script>alert(5)</script>"}),
        Entry(0, "other", {"ms-its:other.chm::/x.htm"}),
        Entry(0, std::string("bad \xFF utf-8"), {"a.htm"}),
    };
    EntryPageInput input;
    input.title = "</title><script>alert(4)</script>";
    input.contents = &contents;
    // EntryHref resolves a.htm to itself, which the frame check at the end expects as the src.
    input.defaultTopic = EntryHref("a.htm", LinkContext{&names, "", "test.chm"});
    input.links = LinkContext{&names, "", "test.chm"};
    const std::string html = EntryPage(input);

    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("<script>alert"), std::string::npos);
    EXPECT_EQ(html.find("onmouseover=\""), std::string::npos);
    EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_NE(html.find("&lt;/title&gt;&lt;script&gt;alert(4)&lt;/script&gt;"), std::string::npos);
    EXPECT_EQ(html.find("javascript:"), std::string::npos);
    EXPECT_EQ(html.find("file:"), std::string::npos);
    EXPECT_EQ(html.find("etc/passwd"), std::string::npos);
    // Only the generated page's own script runs.
    EXPECT_EQ(html.find("<script"), html.find("<script src=\"$search.js\">"));
    ExpectLinksStayInside(html);
    EXPECT_NE(html.find("<iframe name=\"topic\" title=\"topic\" src=\"a.htm\">"), std::string::npos);
}

// The topic the entry page loads by itself is a stream of this help file;
// another help file's page or a web page is a link the reader may follow.
struct TopicCase {
    const char* what;
    std::string defaultTopic;
    std::vector<std::string> contents;  // the targets of the contents entries, in order
    std::string frame;                  // the frame's src
    std::string outside;                // the href of the line above the list, or empty
    // true when outside is a web link, which opens in a new window instead of in the frame.
    bool onWeb = false;
};

class FirstTopicTest : public ::testing::TestWithParam<TopicCase> {};

// Checks ChooseFirstTopic's choice first. Then both pages must carry exactly one iframe with that
// source, or with about:blank when there is none, and an outside line above the tree only when
// there is an outside link.
TEST_P(FirstTopicTest, FrameLoadsOnlyAStreamOfThisFile) {
    const TopicCase& c = GetParam();
    const SiteNames names(EntryFile().Items());
    const LinkContext links{&names, "", "test.chm"};
    Sitemap contents;
    for (const std::string& local : c.contents) contents.entries.push_back(Entry(0, "entry", {local}));
    // The frame takes the default topic when it is a stream of this file; otherwise it takes the
    // first contents target that is. An outside default topic is kept as a link instead. In
    // other_help_file, for example, the frame gets html/Intro.htm and the line gets ../etc/passwd.
    const FirstTopic topic = ChooseFirstTopic(c.defaultTopic, &contents, links);
    EXPECT_EQ(topic.frame, c.frame);
    EXPECT_EQ(topic.outside, c.outside);
    EXPECT_EQ(topic.outsideOnWeb, c.onWeb);

    // Both pages with a frame show it so.
    EntryPageInput input;
    input.title = "T";
    input.contents = &contents;
    // The same sitemap serves as the keywords, so the keyword page has a list too.
    input.keywords = &contents;
    input.links = links;
    input.defaultTopic = topic.frame;
    input.outsideTopic = topic.outside;
    input.outsideOnWeb = topic.outsideOnWeb;
    input.outsideText = topic.outsideText;
    for (const std::string& html : {EntryPage(input), KeywordPage(input)}) {
        const std::string src = c.frame.empty() ? "about:blank" : c.frame;
        EXPECT_NE(html.find("<iframe name=\"topic\" title=\"topic\" src=\"" + src + "\">"), std::string::npos)
            << html;
        std::size_t frames = 0;
        for (const sitetest::PageLink& link : sitetest::LinksOf(html)) {
            if (link.element != "iframe") continue;
            ++frames;
            EXPECT_EQ(link.value, src);
        }
        EXPECT_EQ(frames, 1u);
        const std::size_t line = html.find("<p class=\"outside\">");
        // With no outside link no line may be written, and the checks below are skipped for that
        // page.
        if (c.outside.empty()) {
            EXPECT_EQ(line, std::string::npos) << html;
            continue;
        }
        ASSERT_NE(line, std::string::npos) << html;
        // Above the list, a link: to a new window for the web, into the frame
        // for a page of a sibling help file.
        EXPECT_LT(line, html.find("<ul class=\"tree\">"));
        const std::string target = c.onWeb ? "\" target=\"_blank\" rel=\"noopener noreferrer\">"
                                           : "\" target=\"topic\">";
        // The link text is the default topic as given, while the href is its resolved form. For
        // example, ms-its:etc.chm::/passwd is shown and links to ../etc/passwd.
        EXPECT_NE(html.find("<a href=\"" + c.outside + target + c.defaultTopic + "</a></p>", line), std::string::npos)
            << html;
        ExpectLinksStayInside(html);
    }
}

// An ms-its name with folders or a drive letter, a script topic and a file topic all give no
// outside link. The frame then falls back to the first contents target of this file, or to
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Topics, FirstTopicTest,
    ::testing::Values(
        TopicCase{"in_file", "a.htm", {"html/intro.htm"}, "a.htm", ""},
        TopicCase{"in_file_by_help_scheme", "ms-its:test.chm::/HTML/intro.htm", {"a.htm"}, "html/Intro.htm", ""},
        TopicCase{"other_help_file", "ms-its:etc.chm::/passwd", {"html/intro.htm"}, "html/Intro.htm",
                  "../etc/passwd"},
        TopicCase{"other_help_file_without_contents", "ms-its:etc.chm::/passwd", {}, "", "../etc/passwd"},
        TopicCase{"web", "http://example.com/start.htm", {"a.htm"}, "a.htm", "http://example.com/start.htm", true},
        TopicCase{"web_without_contents", "https://example.com/", {}, "", "https://example.com/", true},
        // Contents entries outside the file are passed over for the frame.
        TopicCase{"first_contents_outside", "", {"http://example.com/", "ms-its:other.chm::/x.htm", "a.htm"},
                  "a.htm", ""},
        TopicCase{"missing_default_topic", "nothing.htm", {"html/intro.htm"}, "html/Intro.htm", ""},
        TopicCase{"other_help_file_in_folders", "ms-its:../../etc.chm::/x.htm", {"a.htm"}, "a.htm", ""},
        TopicCase{"other_help_file_with_drive", "ms-its:C:\\x\\y.chm::/a.htm", {}, "", ""},
        TopicCase{"script", "javascript:alert(1)", {"a.htm"}, "a.htm", ""},
        TopicCase{"file", "file:///etc/passwd", {}, "", ""}),
    test::CaseName<TopicCase>);

// The default topic goes to EntryPage directly, without EntryHref, and with no names or contents.
// The page itself must still refuse climbing, absolute, web and backslash sources and load
// about:blank.
TEST(EntryPage, FrameNeverLoadsAnHrefLeavingTheFolder) {
    for (const char* href : {"../etc/passwd", "/etc/passwd", "http://example.com/", "..", "a\\..\\..\\b"}) {
        EntryPageInput input;
        input.title = "T";
        input.defaultTopic = href;
        EXPECT_NE(EntryPage(input).find("src=\"about:blank\""), std::string::npos) << href;
    }
}

// Each branch opens with a details element, and only the top-level one starts open. An entry with
// a target links from its summary or its list item, and one without a target shows nolink text.
TEST(EntryPage, NestsTheContentsInCollapsibleBranches) {
    const SiteNames names(EntryFile().Items());
    Sitemap contents;
    contents.entries = {Entry(0, "Book", {}), Entry(1, "Page", {"a.htm"}), Entry(2, "Deeper", {"html/intro.htm"}),
                        Entry(0, "Last", {"a.htm"})};
    EntryPageInput input;
    input.title = "T";
    input.contents = &contents;
    input.links = LinkContext{&names, "", "test.chm"};
    const std::string html = EntryPage(input);
    const std::size_t book = html.find("<details open><summary><span class=\"nolink\">Book</span></summary>");
    const std::size_t page = html.find("<details><summary><a href=\"a.htm\" target=\"topic\">Page</a></summary>");
    const std::size_t deeper = html.find("<li><a href=\"html/Intro.htm\" target=\"topic\">Deeper</a></li>");
    const std::size_t last = html.find("<li><a href=\"a.htm\" target=\"topic\">Last</a></li>");
    ASSERT_NE(book, std::string::npos) << html;
    ASSERT_NE(page, std::string::npos) << html;
    ASSERT_NE(deeper, std::string::npos) << html;
    ASSERT_NE(last, std::string::npos) << html;
    EXPECT_LT(book, page);
    EXPECT_LT(page, deeper);
    EXPECT_LT(deeper, last);
    // Both branches are closed before the last entry.
    const std::string between = html.substr(deeper, last - deeper);
    std::size_t closes = 0;
    for (std::size_t at = between.find("</details>"); at != std::string::npos; at = between.find("</details>", at + 1))
        ++closes;
    EXPECT_EQ(closes, 2u);
}

// Keywords sort with the hostile name first and Alpha before beta, and a sub-keyword follows its
// parent. Each target of a keyword gets its own link with its own escaped title, and a script
// target shows as nolink text.
TEST(KeywordPage, SortsKeywordsKeepsSubKeywordsAndListsEveryTarget) {
    const SiteNames names(EntryFile().Items());
    Sitemap keywords;
    SitemapEntry several = Entry(0, "beta", {});
    // Three targets on one keyword: one with markup in its title, one to a stream in another case,
    // and one with a script scheme.
    several.targets = {{"First <b>", "a.htm"}, {"Second", "html/intro.htm"}, {"Bad", "javascript:alert(1)"}};
    keywords.entries = {several, Entry(1, "beta sub", {"a.htm"}), Entry(0, "Alpha", {"a.htm"}),
                        Entry(0, sitetest::kScriptName.data(), {"a.htm"})};
    EntryPageInput input;
    input.title = "T";
    input.keywords = &keywords;
    input.links = LinkContext{&names, "", "test.chm"};
    const std::string html = KeywordPage(input);
    const std::size_t hostile = html.find("&lt;img src=x onerror=alert(1)&gt;");
    const std::size_t alpha = html.find(">Alpha<");
    const std::size_t beta = html.find(">beta<");
    const std::size_t sub = html.find(">beta sub<");
    ASSERT_NE(hostile, std::string::npos);
    ASSERT_NE(alpha, std::string::npos);
    ASSERT_NE(beta, std::string::npos);
    ASSERT_NE(sub, std::string::npos);
    EXPECT_LT(hostile, alpha);  // '<' sorts before letters
    EXPECT_LT(alpha, beta);
    EXPECT_LT(beta, sub);
    EXPECT_NE(html.find("<a href=\"a.htm\" target=\"topic\">First &lt;b&gt;</a>"), std::string::npos);
    EXPECT_NE(html.find("<a href=\"html/Intro.htm\" target=\"topic\">Second</a>"), std::string::npos);
    EXPECT_NE(html.find("<span class=\"nolink\">Bad</span>"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("javascript:"), std::string::npos);
    ExpectLinksStayInside(html);
}

}  // namespace
}  // namespace vexmor::site
