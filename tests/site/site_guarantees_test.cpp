// `vexmorchm-cli site` keeps what extract promises: pages it cannot repair
// are written as they are and named, the files it makes itself are never
// written through what stands at their place, every failure names its file
// and cause, and the entry page loads only what lies in its folder.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <stdexcept>

#include "tests/common/case_name.h"
#include "tests/site/headless_browser.h"
#include "tests/site/site_test_files.h"
#include "tests/site/written_site.h"

namespace vexmor::sitetest {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using testsupport::ChmEntry;
using testsupport::ToBytes;

std::string Repeated(std::string_view text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

std::string Text(const testsupport::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

bool HasLine(const std::string& text, const std::string& line) {
    for (const std::string& each : test::Lines(text))
        if (each == line) return true;
    return false;
}

std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Builds `entries` into dir/test.chm; the site is to go to dir/site.
void BuildInto(const std::vector<ChmEntry>& entries, WrittenSite& site) {
    const testsupport::ChmImage image = testsupport::BuildChm(entries);
    site.chm = site.dir / "test.chm";
    site.folder = site.dir / "site";
    test::WriteFile(site.chm, std::string(image.bytes.begin(), image.bytes.end()));
}

void RunSite(WrittenSite& site, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args{"site"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(site.chm);
    args.push_back(site.folder);
    site.run = test::RunCli(args, site.dir.path().string());
}

// Pages nested far deeper than any real one: never parsed, each copied as
// it is with its charset named, and named once on stderr.
TEST(SiteOfDeepPages, CopiesEachAsItIsWithItsCharsetAndNamesIt) {
    constexpr std::size_t kDepth = 100000;
    std::vector<ChmEntry> entries{{"/#SYSTEM", SystemStream(0x0409, {{3, "Deep"}}), 0}};
    std::vector<std::string> deep;
    for (int i = 0; i < 6; ++i) {
        const std::string tag = i % 2 == 0 ? "<div>" : "<ul>";
        const std::string name = "html/d" + std::to_string(i) + ".htm";
        entries.push_back({"/" + name,
                           ToBytes("<html><head><title>d</title></head><body><a href=\"A.HTM\">a</a>" +
                                   Repeated(tag, kDepth) + "x</body></html>"),
                           1});
        deep.push_back(name);
    }
    const std::string declared =
        "<html><head><meta charset=\"utf-8\"></head><body><a href=\"A.HTM\">a</a>" + Repeated("<div>", kDepth);
    entries.push_back({"/html/declared.htm", ToBytes(declared), 1});
    entries.push_back({"/html/a.htm", ToBytes("<html><head></head><body><a href=\"D0.HTM\">d</a></body></html>"), 1});
    WrittenSite site;
    BuildInto(entries, site);
    RunSite(site);
    ASSERT_EQ(site.run.exitStatus, 0) << site.run.err;

    for (const std::string& name : deep) {
        EXPECT_TRUE(HasLine(site.run.err, "vexmorchm-cli: " + name +
                                              ": page too deeply nested to repair; copied as it is, its charset named"))
            << site.run.err;
        EXPECT_EQ(CountOf(site.run.err, name + ":"), 1u) << site.run.err;
        std::string expected;
        for (const ChmEntry& entry : entries)
            if (entry.name == "/" + name) expected = Text(entry.bytes);
        expected.insert(12, "<meta charset=\"windows-1252\">");  // after "<html><head>"
        EXPECT_EQ(ReadFile(fs::path(site.folder) / name), expected) << name;
    }
    // A page that declares its charset is copied byte for byte (its link
    // unrepaired), and named too.
    EXPECT_EQ(ReadFile(fs::path(site.folder) / "html/declared.htm"), declared);
    EXPECT_TRUE(HasLine(site.run.err,
                        "vexmorchm-cli: html/declared.htm: page too deeply nested to repair; copied as it is"))
        << site.run.err;
    // A page of common depth is repaired, and not named.
    EXPECT_EQ(ReadFile(fs::path(site.folder) / "html/a.htm"),
              "<html><head><meta charset=\"windows-1252\"></head><body><a href=\"d0.htm\">d</a></body></html>");
    EXPECT_EQ(site.run.err.find("html/a.htm:"), std::string::npos) << site.run.err;
}

// A page above the size the rewrite reads whole is copied in pieces, and
// named all the same.
TEST(SiteOfAHugePage, CopiesItAsItIsAndNamesIt) {
    std::string huge = "<html><head></head><body><a href=\"A.HTM\">a</a>";
    huge += std::string((16u << 20) + 1 - huge.size(), 'x');
    WrittenSite site;
    BuildInto({{"/#SYSTEM", SystemStream(0x0409, {{3, "Huge"}}), 0},
               {"/html/huge.htm", ToBytes(huge), 0},
               {"/html/a.htm", ToBytes("<html><head><meta charset=\"utf-8\"></head></html>"), 0}},
              site);
    RunSite(site);
    ASSERT_EQ(site.run.exitStatus, 0) << site.run.err;
    EXPECT_TRUE(ReadFile(fs::path(site.folder) / "html/huge.htm") == huge);
    EXPECT_TRUE(HasLine(site.run.err,
                        "vexmorchm-cli: html/huge.htm: page above 16 MiB, too large to repair; copied as it is"))
        << site.run.err;
}

constexpr std::string_view kUtf16Text = "宽字符页面 ünïcode";

struct Utf16Case {
    const char* what;
    std::string stored;   // the page as the help file holds it
    std::string written;  // as the site writes it
};

class SiteOfUtf16Page : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(SiteOfUtf16Page, GetsItsByteOrderMarkAndReadsRightInABrowser) {
    const Utf16Case& c = GetParam();
    WrittenSite site;
    // A Chinese help file: an 8-bit declaration of GBK would be the fault.
    BuildInto({{"/#SYSTEM", SystemStream(0x0804, {{3, "Wide"}}), 0}, {"/html/wide.htm", ToBytes(c.stored), 1}}, site);
    RunSite(site);
    ASSERT_EQ(site.run.exitStatus, 0) << site.run.err;
    const std::string page = (fs::path(site.folder) / "html/wide.htm").string();
    EXPECT_EQ(ReadFile(page), c.written);
    EXPECT_EQ(site.run.err.find("wide.htm:"), std::string::npos) << site.run.err;

    if (!ChromiumInstalled()) GTEST_SKIP() << kChromium << " is not installed (Debian package chromium)";
    const BrowserRun run = DumpDom(FileUrl(page));
    ASSERT_TRUE(run.finished) << "chromium did not finish in time";
    EXPECT_NE(run.dom.find("<p>" + std::string(kUtf16Text) + "</p>"), std::string::npos) << run.dom;
}

std::string WidePage() {
    return "<html><head><title>w</title></head><body><p>" + std::string(kUtf16Text) + "</p></body></html>\n";
}

INSTANTIATE_TEST_SUITE_P(
    Pages, SiteOfUtf16Page,
    ::testing::Values(
        Utf16Case{"little_endian", Encoded(WidePage(), "UTF-16LE"), "\xFF\xFE" + Encoded(WidePage(), "UTF-16LE")},
        Utf16Case{"big_endian", Encoded(WidePage(), "UTF-16BE"), "\xFE\xFF" + Encoded(WidePage(), "UTF-16BE")},
        Utf16Case{"marked_little_endian", "\xFF\xFE" + Encoded(WidePage(), "UTF-16LE"),
                  "\xFF\xFE" + Encoded(WidePage(), "UTF-16LE")},
        Utf16Case{"marked_big_endian", "\xFE\xFF" + Encoded(WidePage(), "UTF-16BE"),
                  "\xFE\xFF" + Encoded(WidePage(), "UTF-16BE")}),
    test::CaseName<Utf16Case>);

// A folder where one of the site's own files goes: that file fails with
// its name and cause, the others are written, the summary is printed, and
// the command fails.
struct ObstacleCase {
    const char* what;
    std::string name;
};

class SiteWithAFolderInTheWay : public ::testing::TestWithParam<ObstacleCase> {};

TEST_P(SiteWithAFolderInTheWay, NamesTheFileAndWritesTheOthers) {
    const std::string& blocked = GetParam().name;
    WrittenSite site;
    BuildInto(GbkHelpEntries(), site);
    fs::create_directories(fs::path(site.folder) / blocked / "inside");
    RunSite(site);
    EXPECT_EQ(site.run.exitStatus, 1) << site.run.err;
    EXPECT_TRUE(HasLine(site.run.err, "vexmorchm-cli: 不能写入文件-" + blocked + ": a folder stands where the file goes"))
        << site.run.err;
    EXPECT_TRUE(std::regex_search(site.run.err, std::regex("vexmorchm-cli: wrote 7 streams, [0-9]+ bytes, to ")))
        << site.run.err;
    EXPECT_TRUE(fs::is_directory(fs::path(site.folder) / blocked / "inside"));
    for (const char* made : {"$index.html", "$keywords.html", "$site.css", "$search.js"}) {
        if (made != blocked) {
            EXPECT_TRUE(fs::is_regular_file(fs::path(site.folder) / made)) << made;
        }
    }
    const bool entryWritten = blocked != "$index.html";
    EXPECT_EQ(site.run.err.find("entry page: ") != std::string::npos, entryWritten) << site.run.err;
    // No tab leads to a keyword page that is not there.
    if (blocked == "$keywords.html") {
        EXPECT_EQ(ReadFile(fs::path(site.folder) / "$index.html").find("$keywords.html"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Made, SiteWithAFolderInTheWay,
                         ::testing::Values(ObstacleCase{"style_sheet", "$site.css"},
                                           ObstacleCase{"script", "$search.js"},
                                           ObstacleCase{"keyword_page", "$keywords.html"},
                                           ObstacleCase{"entry_page", "$index.html"}),
                         test::CaseName<ObstacleCase>);

TEST(SiteWithAReadOnlyFileInTheWay, SaysTheFileIsReadOnly) {
    WrittenSite site;
    BuildInto(GbkHelpEntries(), site);
    fs::create_directories(site.folder);
    test::WriteFile(fs::path(site.folder) / "$search.js", "mine");
    ::chmod((fs::path(site.folder) / "$search.js").c_str(), 0444);
    RunSite(site);
    EXPECT_EQ(site.run.exitStatus, 1) << site.run.err;
    EXPECT_TRUE(HasLine(site.run.err, "vexmorchm-cli: 不能写入文件-$search.js: File access denied (a read-only file "
                                      "stands where the file goes)"))
        << site.run.err;
    EXPECT_EQ(ReadFile(fs::path(site.folder) / "$search.js"), "mine");
    EXPECT_NE(site.run.err.find("entry page: "), std::string::npos) << site.run.err;
}

// Links and FIFOs where the site's own files go are replaced, never
// written through (a FIFO opened for writing would also block the run).
TEST(SiteWithLinksAndFifosInTheWay, ReplacesThemAndLeavesWhatTheyPointAt) {
    WrittenSite site;
    BuildInto(GbkHelpEntries(), site);
    fs::create_directories(site.folder);
    const fs::path outside = site.dir / "outside.txt";
    test::WriteFile(outside, "keep me");
    fs::create_directories(site.dir / "outside-folder");
    fs::create_symlink(outside, fs::path(site.folder) / "$index.html");
    fs::create_symlink(site.dir / "outside-folder", fs::path(site.folder) / "$keywords.html");
    fs::create_symlink(site.dir / "nowhere", fs::path(site.folder) / "$search.js");
    ASSERT_EQ(::mkfifo((fs::path(site.folder) / "$site.css").c_str(), 0644), 0);
    RunSite(site);
    ASSERT_EQ(site.run.exitStatus, 0) << site.run.err;
    for (const char* made : {"$index.html", "$keywords.html", "$site.css", "$search.js"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(fs::path(site.folder) / made))) << made;
    EXPECT_EQ(ReadFile(outside), "keep me");
    EXPECT_TRUE(fs::is_empty(site.dir / "outside-folder"));
    EXPECT_FALSE(fs::exists(site.dir / "nowhere"));
    EXPECT_NE(ReadFile(fs::path(site.folder) / "$index.html").find("<iframe"), std::string::npos);
}

TEST(SiteStats, EndsWithTheDecodeWorkAsExtractDoes) {
    WrittenSite site;
    BuildInto(GbkHelpEntries(), site);
    RunSite(site, {"--stats"});
    ASSERT_EQ(site.run.exitStatus, 0) << site.run.err;
    const std::vector<std::string> lines = test::Lines(site.run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex("decode work: [0-9]+\\.[0-9][0-9]"))) << site.run.err;
    EXPECT_TRUE(lines.size() >= 2 && lines[lines.size() - 2].starts_with("vexmorchm-cli: entry page: "))
        << site.run.err;
    // The same file read once, in the same order: the same work.
    const test::CliRun extracted =
        test::RunCli({"extract", "--stats", site.chm, site.dir / "plain"}, site.dir.path().string());
    ASSERT_EQ(extracted.exitStatus, 0) << extracted.err;
    EXPECT_EQ(test::Lines(extracted.err).back(), lines.back());
    // Without the option, no such line.
    WrittenSite plain;
    BuildInto(GbkHelpEntries(), plain);
    RunSite(plain);
    EXPECT_EQ(plain.run.err.find("decode work"), std::string::npos);

    const test::CliRun help = test::RunCli({"--help"}, site.dir.path().string());
    EXPECT_NE(help.out.find("site [--keep-going] [--stats] FILE [DIR]"), std::string::npos) << help.out;
}

// The entry page opened in Chromium: its frame shows a page of this help
// file, never one of another help file's folder or of the web, which are
// links the reader may follow.
struct FrameCase {
    const char* what;
    std::string defaultTopic;
    bool contents;             // whether the help has a contents file
    std::string frameShows;    // the text the frame shows, or empty for about:blank
    std::string outsideLink;   // the href of the line above the list
};

class EntryPageInBrowser : public ::testing::TestWithParam<FrameCase> {};

TEST_P(EntryPageInBrowser, FrameShowsOnlyAPageOfTheSite) {
    const FrameCase& c = GetParam();
    if (!ChromiumInstalled()) GTEST_SKIP() << kChromium << " is not installed (Debian package chromium)";
    std::vector<ChmEntry> entries{
        {"/#SYSTEM", SystemStream(0x0409, {{0, c.contents ? "toc.hhc" : ""}, {2, c.defaultTopic}, {3, "Frames"}}), 0},
        {"/html/start.htm", ToBytes("<html><head><meta charset=\"utf-8\"></head><body>start page</body></html>"), 1},
    };
    if (c.contents)
        entries.push_back({"/toc.hhc",
                           ToBytes("<html><body><ul><li><object type=\"text/sitemap\"><param name=\"Name\" "
                                   "value=\"Web\"><param name=\"Local\" value=\"http://127.0.0.1:9/toc.htm\">"
                                   "</object><li><object type=\"text/sitemap\"><param name=\"Name\" value=\"Start\">"
                                   "<param name=\"Local\" value=\"html/start.htm\"></object></ul></body></html>"),
                           1});
    WrittenSite site;
    BuildInto(entries, site);
    // What ms-its:etc.chm::/passwd leads to from the site's folder.
    fs::create_directories(site.dir / "etc");
    test::WriteFile(site.dir / "etc/passwd", "secret outside the site");
    RunSite(site);
    ASSERT_EQ(site.run.exitStatus, 0) << site.run.err;
    const std::string entryPage = (fs::path(site.folder) / "$index.html").string();
    const std::vector<std::string> shown = FrameShown(entryPage, "topic");
    ASSERT_FALSE(shown.empty()) << "the frame check did not finish";
    std::string all;
    for (const std::string& line : shown) all += line + "\n";
    EXPECT_EQ(all.find("secret"), std::string::npos) << all;
    EXPECT_EQ(all.find("127.0.0.1"), std::string::npos) << all;
    if (c.frameShows.empty()) {
        EXPECT_EQ(shown.front(), "URL about:blank") << all;
    } else {
        EXPECT_EQ(shown.front(), "URL " + FileUrl((fs::path(site.folder) / "html/start.htm").string())) << all;
        EXPECT_NE(all.find("TEXT " + c.frameShows), std::string::npos) << all;
    }
    const std::string entry = ReadFile(entryPage);
    if (!c.outsideLink.empty()) {
        EXPECT_NE(entry.find("<p class=\"outside\">"), std::string::npos) << entry;
    }
    EXPECT_EQ(entry.find("<a href=\"" + c.outsideLink + "\"") != std::string::npos, !c.outsideLink.empty()) << entry;
}

INSTANTIATE_TEST_SUITE_P(
    Topics, EntryPageInBrowser,
    ::testing::Values(FrameCase{"in_file", "html/START.htm", false, "start page", ""},
                      FrameCase{"other_help_file", "ms-its:etc.chm::/passwd", true, "start page", "../etc/passwd"},
                      FrameCase{"other_help_file_without_contents", "ms-its:etc.chm::/passwd", false, "",
                                "../etc/passwd"},
                      FrameCase{"other_help_file_in_folders", "ms-its:../../etc.chm::/passwd", false, "", ""},
                      FrameCase{"web", "http://127.0.0.1:9/start.htm", true, "start page",
                                "http://127.0.0.1:9/start.htm"},
                      FrameCase{"web_without_contents", "http://127.0.0.1:9/start.htm", false, "",
                                "http://127.0.0.1:9/start.htm"}),
    test::CaseName<FrameCase>);

}  // namespace
}  // namespace vexmor::sitetest
