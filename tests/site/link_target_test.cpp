/*
 * Checks ResolveLink against one fixed set of stored names, with "test.chm" as the name of the
 * help file being exported. Each case gives the linking page's folder, the link as written, and
 * the kind and href expected. The cases cover letter case, dot segments, backslashes and
 * percent-encoding. They also cover help-scheme links into this file or another, links that climb
 * out or name nothing stored, and schemes left alone. Two plain tests pin PercentEncode and
 * SiteFolderNameOf on single strings.
 */
#include <gtest/gtest.h>

#include <string>

#include "site/link_target.h"
#include "site/site_names.h"
#include "tests/common/case_name.h"
#include "tests/site/site_test_files.h"

namespace vexmor::site {
namespace {

using Kind = LinkTarget::Kind;

// Built once as a function-local static and shared by every case. It holds names with a space, a
// '%' and non-ASCII folders, and "/#SYSTEM", which the bookkeeping case expects as Missing
// although it is stored.
const sitetest::OpenHelpFile& LinkFile() {
    static const sitetest::OpenHelpFile file({
        {"/html/Intro.htm", testsupport::ToBytes("a"), 0},
        {"/html/Install.htm", testsupport::ToBytes("b"), 0},
        {"/html/images/logo.gif", testsupport::ToBytes("c"), 0},
        {"/html/sub/deep.htm", testsupport::ToBytes("d"), 0},
        {"/styles/main.css", testsupport::ToBytes("e"), 0},
        {"/a b.htm", testsupport::ToBytes("f"), 0},
        {"/中文/页面.htm", testsupport::ToBytes("g"), 0},
        {"/100%.htm", testsupport::ToBytes("h"), 0},
        {"/#SYSTEM", testsupport::ToBytes("i"), 0},
    });
    return file;
}

// One row per link. folder is relative to the site root with no leading or trailing slash, ""
// being the root itself.
struct LinkCase {
    const char* what;
    std::string folder;  // the page's
    std::string link;
    Kind kind;
    std::string href;  // empty for Keep and External
};

class ResolveLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ResolveLinkTest, GivesTheHrefABrowserFollows) {
    const LinkCase& c = GetParam();
    // LinkContext keeps a pointer to names, so names must outlive the call to ResolveLink.
    const SiteNames names(LinkFile().Items());
    // "test.chm" is the name a help-scheme link must carry to count as this file, as in
    // ms_its_same_file and its upper-case variant.
    const LinkTarget target = ResolveLink(c.link, LinkContext{&names, c.folder, "test.chm"});
    EXPECT_EQ(target.kind, c.kind) << c.link;
    EXPECT_EQ(target.href, c.href) << c.link;
    // Only a link to resolve gets an href; it is `changed` when it differs.
    const bool resolved = c.kind == Kind::InFile || c.kind == Kind::OtherFile || c.kind == Kind::Missing;
    // For example, exact gives Intro.htm for Intro.htm, so changed is false, while case_of_name
    // turns intro.htm into Intro.htm, so it is true. missing keeps missing.htm (false), and
    // backslashes_missing rewrites its separators (true).
    EXPECT_EQ(target.changed, resolved && c.href != c.link) << c.link;
}

// Two traces. case_from_deeper_folder starts in html/sub, climbs to html, finds the stored
// Intro.htm and keeps the fragment: ../Intro.htm#top. ms_its_other_file from html names other.chm,
// whose folder sits beside this file's, so the href climbs out of html and then out of this file's
// folder: ../../other/topics/a.htm. From the root, ms_its_other_file_from_root climbs only once.
INSTANTIATE_TEST_SUITE_P(
    Links, ResolveLinkTest,
    ::testing::Values(
        // A link already right stays byte for byte.
        LinkCase{"exact", "html", "Intro.htm", Kind::InFile, "Intro.htm"},
        LinkCase{"exact_encoded_space", "", "a%20b.htm", Kind::InFile, "a%20b.htm"},
        // Letter case: the stored name wins.
        LinkCase{"case_of_name", "html", "intro.htm", Kind::InFile, "Intro.htm"},
        LinkCase{"case_of_folder_and_name", "html", "../Styles/Main.CSS", Kind::InFile, "../styles/main.css"},
        LinkCase{"case_below", "html", "Images/LOGO.GIF", Kind::InFile, "images/logo.gif"},
        LinkCase{"case_from_root", "", "HTML/SUB/Deep.HTM", Kind::InFile, "html/sub/deep.htm"},
        LinkCase{"case_from_deeper_folder", "html/sub", "../INTRO.htm#top", Kind::InFile, "../Intro.htm#top"},
        LinkCase{"dot_levels", "html", "./sub/../images/./Logo.gif", Kind::InFile, "images/logo.gif"},
        LinkCase{"query_and_fragment_kept", "html", "intro.htm?x=1#a b", Kind::InFile, "Intro.htm?x=1#a%20b"},
        // '\' is a folder separator to the help compiler.
        LinkCase{"backslashes", "html", "..\\styles\\main.css", Kind::InFile, "../styles/main.css"},
        LinkCase{"backslashes_missing", "html", "..\\nothing\\here.htm", Kind::Missing, "../nothing/here.htm"},
        // Spaces, '%' and names beyond ASCII as a browser expects them.
        LinkCase{"space", "html", "../a b.htm", Kind::InFile, "../a%20b.htm"},
        LinkCase{"percent_in_name", "", "100%.HTM", Kind::InFile, "100%25.htm"},
        LinkCase{"non_ascii", "html", "../中文/页面.htm", Kind::InFile,
                 "../%E4%B8%AD%E6%96%87/%E9%A1%B5%E9%9D%A2.htm"},
        LinkCase{"non_ascii_encoded", "", "%E4%B8%AD%E6%96%87/%E9%A1%B5%E9%9D%A2.htm", Kind::InFile,
                 "%E4%B8%AD%E6%96%87/%E9%A1%B5%E9%9D%A2.htm"},
        // The help schemes into this file become relative links.
        LinkCase{"ms_its_same_file", "html", "ms-its:test.chm::/html/Install.htm", Kind::InFile, "Install.htm"},
        LinkCase{"ms_its_same_file_other_case", "", "MS-ITS:TEST.CHM::/Styles/Main.css", Kind::InFile,
                 "styles/main.css"},
        LinkCase{"mk_msitstore_with_folders", "html/sub", "mk:@MSITStore:C:\\Help\\test.chm::/html/intro.htm",
                 Kind::InFile, "../Intro.htm"},
        LinkCase{"its_without_leading_slash", "html", "its:test.chm::html/install.htm#part", Kind::InFile,
                 "Install.htm#part"},
        LinkCase{"ms_its_without_file", "html", "ms-its:::/html/Intro.htm", Kind::InFile, "Intro.htm"},
        LinkCase{"ms_its_backslashes", "", "ms-its:test.chm::\\html\\images\\logo.gif", Kind::InFile,
                 "html/images/logo.gif"},
        // Into another help file: its folder beside this one.
        LinkCase{"ms_its_other_file", "html", "ms-its:other.chm::/topics/a.htm", Kind::OtherFile,
                 "../../other/topics/a.htm"},
        LinkCase{"ms_its_other_file_from_root", "", "ms-its:Other Book.chm::/a b.htm#f", Kind::OtherFile,
                 "../Other%20Book/a%20b.htm#f"},
        LinkCase{"other_file_climbing_out", "", "ms-its:other.chm::/../../etc/passwd", Kind::Missing,
                 "ms-its:other.chm::/../../etc/passwd"},
        LinkCase{"other_file_named_dotdot", "", "ms-its:..::/a.htm", Kind::Missing, "ms-its:..::/a.htm"},
        // Another help file is looked for beside this one only: a name with
        // folders or ".." is no link (the part after the last slash is not
        // taken for it).
        LinkCase{"other_file_up_two_folders", "", "ms-its:../../etc.chm::/x.htm", Kind::Missing,
                 "ms-its:../../etc.chm::/x.htm"},
        LinkCase{"other_file_with_drive_and_folders", "", "ms-its:C:\\x\\y.chm::/a.htm", Kind::Missing,
                 "ms-its:C:\\x\\y.chm::/a.htm"},
        LinkCase{"other_file_in_a_folder", "html", "mk:@MSITStore:help/other.chm::/a.htm", Kind::Missing,
                 "mk:@MSITStore:help/other.chm::/a.htm"},
        LinkCase{"other_file_dot_dot_chm", "", "ms-its:..chm::/a", Kind::Missing, "ms-its:..chm::/a"},
        LinkCase{"other_file_dots_inside", "", "its:a..b.chm::/a.htm", Kind::Missing, "its:a..b.chm::/a.htm"},
        // This help file's own name after folders is still this file.
        LinkCase{"same_file_after_climbing_folders", "", "ms-its:../../test.chm::/html/Intro.htm", Kind::InFile,
                 "html/Intro.htm"},
        // A plain other file's name stays a link, whatever its other bytes.
        LinkCase{"other_file_passwd", "", "ms-its:etc.chm::/passwd", Kind::OtherFile, "../etc/passwd"},
        LinkCase{"help_scheme_without_path", "", "ms-its:test.chm", Kind::Missing, "ms-its:test.chm"},
        // Links that leave the folder or name nothing held stay as written.
        LinkCase{"climbs_out", "html", "../../outside.htm", Kind::Missing, "../../outside.htm"},
        LinkCase{"climbs_out_encoded", "html", "..%2F..%2Fetc%2Fpasswd", Kind::Missing, "..%2F..%2Fetc%2Fpasswd"},
        LinkCase{"same_file_climbing_out", "", "ms-its:test.chm::/../html/Intro.htm", Kind::Missing,
                 "ms-its:test.chm::/../html/Intro.htm"},
        LinkCase{"missing", "html", "missing.htm", Kind::Missing, "missing.htm"},
        LinkCase{"bookkeeping_stream_by_path", "", "/%23SYSTEM", Kind::Missing, "/%23SYSTEM"},
        // Other schemes are no business of the export.
        LinkCase{"http", "html", "http://example.com/Intro.htm", Kind::External, ""},
        LinkCase{"https_upper", "html", "HTTPS://example.com/", Kind::External, ""},
        LinkCase{"mailto", "", "mailto:someone@example.com", Kind::External, ""},
        LinkCase{"javascript", "html", "javascript:alert(1)", Kind::Keep, ""},
        LinkCase{"file", "html", "file:///etc/passwd", Kind::Keep, ""},
        LinkCase{"fragment", "html", "#top", Kind::Keep, ""},
        LinkCase{"network_path", "html", "//server/share/a.htm", Kind::Keep, ""},
        LinkCase{"empty", "html", "", Kind::Keep, ""}),
    test::CaseName<LinkCase>);

// Other bytes become upper-case %XX, each UTF-8 byte on its own. With true as the second argument,
// '?', '=', '#' and '/' pass through and only the space is encoded, as the last line shows.
TEST(PercentEncode, LeavesUnreservedBytesAndEncodesTheRest) {
    EXPECT_EQ(PercentEncode("a-b_c.d~e"), "a-b_c.d~e");
    EXPECT_EQ(PercentEncode("a b\"<>#?%/"), "a%20b%22%3C%3E%23%3F%25%2F");
    EXPECT_EQ(PercentEncode("页"), "%E9%A1%B5");
    EXPECT_EQ(PercentEncode("?a=b c#f/g", true), "?a=b%20c#f/g");
}

// The folder is the last component after '\' or '/', without the .chm ending. A name left empty,
// or made only of dots such as ".." or "...", gives "".
TEST(SiteFolderNameOf, GivesAUsableFolderOrNothing) {
    EXPECT_EQ(SiteFolderNameOf("C:\\help\\Other.chm"), "Other");
    EXPECT_EQ(SiteFolderNameOf("dir/lcl.chm"), "lcl");
    EXPECT_EQ(SiteFolderNameOf("noext"), "noext");
    EXPECT_EQ(SiteFolderNameOf(".."), "");
    EXPECT_EQ(SiteFolderNameOf("..."), "");
    EXPECT_EQ(SiteFolderNameOf(""), "");
    EXPECT_EQ(SiteFolderNameOf("dir/"), "");
}

}  // namespace
}  // namespace vexmor::site
