// The e-book export keeps the guarantees of extract: pages and style sheets
// too large for the book are left out and named, markup too costly to parse
// is written as its text and named, each span of compressed data is decoded
// once whatever the order of the streams, and a failure to write the book
// names it and its cause.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "catalogue/in_out_error.h"
#include "catalogue/uChmExtractor.h"
#include "epub/epub_export.h"
#include "epub/xhtml_page.h"
#include "tests/catalogue/unprivileged.h"
#include "tests/cli/run_cli.h"
#include "tests/common/temp_dir.h"
#include "tests/epub/written_book.h"
#include "tests/support/byte_writer.h"
#include "tests/support/chm_writer.h"

namespace vexmor::epubtest {
namespace {

namespace fs = std::filesystem;
using testsupport::ChmEntry;
using testsupport::ToBytes;

// Wraps body in a minimal page with a head and title.
std::string Page(const std::string& body) { return "<html><head><title>t</title></head><body>" + body + "</body></html>"; }

// `unit` repeated up to `size` bytes, in a page.
std::string PageOfSize(std::size_t size, const std::string& unit) {
    // Appends whole units while they and the closing tags still fit, then pads with spaces, so the
    // result is exactly size bytes; size must be at least the 26 bytes of the opening and closing
    // tags.
    std::string page = "<html><body>";
    const std::string end = "</body></html>";
    while (page.size() + unit.size() + end.size() <= size) page += unit;
    page += std::string(size - page.size() - end.size(), ' ');
    return page + end;
}

// Whole lines are compared, so a note matches only exactly, never as a prefix of a longer line.
bool HasLine(const std::string& err, const std::string& line) {
    for (const std::string& each : test::Lines(err))
        if (each == line) return true;
    return false;
}

// ---- what is too large for the book ---------------------------------------

struct LimitCase {
    const char* name;
    std::vector<ChmEntry> entries;  // besides a page /a.htm linking to big.htm#part and big.css
    std::string note;               // the line on stderr
    std::string entry;              // in the book
    std::vector<std::string> holds;  // in that entry
    std::uint64_t atMost;           // bytes of that entry
};

class TooLarge : public ::testing::TestWithParam<LimitCase> {};

TEST_P(TooLarge, IsLeftOutOrWrittenAsTextNamedAndTheBookValid) {
    const LimitCase& c = GetParam();
    std::vector<ChmEntry> entries = c.entries;
    entries.push_back({"/a.htm",
                       ToBytes("<html><head><link rel=\"stylesheet\" href=\"big.css\"></head><body>"
                               "<a href=\"big.htm#part\">to the big page</a></body></html>"),
                       0});
    WrittenBook book;
    // book.run is the CLI's run and book.entries the book's files by name, as used below.
    WriteBook(entries, book);
    ASSERT_EQ(book.run.exitStatus, 0) << book.run.err;
    EXPECT_TRUE(HasLine(book.run.err, "vexmorchm-cli: " + c.note)) << book.run.err;
    ASSERT_TRUE(book.entries.count(c.entry)) << c.entry;
    const std::string& written = book.entries.at(c.entry);
    for (const std::string& piece : c.holds) EXPECT_NE(written.find(piece), std::string::npos) << piece;
    // atMost bounds what stands in for the large entry: a short note for pages and sheets left
    // out, at most twice the parser's limit for a page written as text.
    EXPECT_LE(written.size(), c.atMost);
    // The page stands in the book like any page: links to it land on it.
    EXPECT_NE(book.entries.at("package.opf").find("href=\"OEBPS/big.xhtml\""), std::string::npos);
    EXPECT_NE(book.entries.at("OEBPS/a.xhtml").find("href=\"big.xhtml#part\""), std::string::npos);
    const EpubCheck check = CheckBook(book.book);
    // Only the validation is skipped without epubcheck; every check above has already run.
    if (!check.ran) GTEST_SKIP() << "epubcheck is not installed";
    EXPECT_EQ(check.errors, 0) << check.output;
}

// Limits as text, to build the expected notes.
const std::string kLimit = std::to_string(epub::kBookPageLimit);
const std::string kSheetLimit = std::to_string(epub::kStyleSheetLimit);

// PageOfSize makes the first page exactly one byte over kBookPageLimit. The style sheet is
// kStyleSheetLimit + 1 spaces and the 16-byte rule, so the note names kStyleSheetLimit + 17 bytes.
// The third page is 100 bytes over kParsedPageLimit and below the book's limit, and is expected
// inside <pre> with its & escaped as &amp; and its units run together.
INSTANTIATE_TEST_SUITE_P(
    Cases, TooLarge,
    ::testing::Values(
        // Stored, not compressed: the test builds its file in no time.
        LimitCase{"PageAboveTheBooksLimit",
                  {{"/big.htm", ToBytes(PageOfSize(epub::kBookPageLimit + 1, "<p>word</p>")), 0},
                   {"/big.css", ToBytes("p { color: red }"), 0}},
                  "big.htm: page of " + std::to_string(epub::kBookPageLimit + 1) +
                      " bytes left out of the book (limit " + kLimit + ")",
                  "OEBPS/big.xhtml",
                  {"left out of the book", "id=\"part\""},
                  4096},
        LimitCase{"StyleSheetAboveItsLimit",
                  {{"/big.htm", ToBytes(Page("<p id=\"part\">small</p>")), 0},
                   {"/big.css", ToBytes(std::string(epub::kStyleSheetLimit + 1, ' ') + "p { color: red }"), 0}},
                  "big.css: style sheet of " + std::to_string(epub::kStyleSheetLimit + 17) +
                      " bytes left out of the book (limit " + kSheetLimit + ")",
                  "OEBPS/big.css",
                  {"/* style sheet of"},
                  200},
        // Between the parser's limit and the book's: kept as its text.
        LimitCase{"PageAboveTheParsersLimit",
                  {{"/big.htm", ToBytes(PageOfSize(epub::kParsedPageLimit + 100, "<p>word & more</p>")), 0},
                   {"/big.css", ToBytes("p { color: red }"), 0}},
                  "big.htm: page of " + std::to_string(epub::kParsedPageLimit + 100) +
                      " bytes as UTF-8, above the limit of " + std::to_string(epub::kParsedPageLimit) +
                      " for its markup; written as its text",
                  "OEBPS/big.xhtml",
                  {"<pre>word &amp; moreword &amp; more", "id=\"part\""},
                  2 * epub::kParsedPageLimit}),
    [](const ::testing::TestParamInfo<LimitCase>& param) { return std::string(param.param.name); });

// ---- what is too costly to parse -----------------------------------------------

std::string ManyAttributes(std::size_t count) {
    // Names a0, a1 and so on are distinct, so the parser meets count attributes and no duplicates;
    // the tag is left open for the caller's text and </p>.
    std::string tag = "<p";
    for (std::size_t i = 0; i < count; ++i) tag += " a" + std::to_string(i) + "=1";
    return tag + ">";
}

struct CostCase {
    const char* name;
    std::vector<ChmEntry> entries;
    std::vector<std::string> notes;     // lines on stderr, without the program's name
    std::string page;                   // a page of the book
    std::vector<std::string> holds;     // in it
};

class TooCostly : public ::testing::TestWithParam<CostCase> {};

// Pieces are looked for in BodyText of the written page, not its markup, so they follow that text:
// "after the flood" is expected as "afterthe" and "flood".
TEST_P(TooCostly, IsWrittenAsItsTextAndNamed) {
    const CostCase& c = GetParam();
    WrittenBook book;
    WriteBook(c.entries, book);
    ASSERT_EQ(book.run.exitStatus, 0) << book.run.err;
    for (const std::string& note : c.notes) EXPECT_TRUE(HasLine(book.run.err, "vexmorchm-cli: " + note)) << book.run.err;
    ASSERT_TRUE(book.entries.count(c.page)) << c.page;
    const std::string text = BodyText(book.entries.at(c.page));
    for (const std::string& piece : c.holds) EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
}

// Pages each within their own budget (1,100 attributes: 600,000 pairs
// compared), too many for the book's: the later ones are written as text.
std::vector<ChmEntry> CostlyPages(std::size_t count) {
    std::vector<ChmEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        // Zero-padded to three digits, p000 to p199, so name order is number order.
        std::snprintf(name, sizeof name, "/p%03zu.htm", i);
        entries.push_back({name, ToBytes(Page(ManyAttributes(1100) + "kept" + std::to_string(i) + "</p>")), 1});
    }
    return entries;
}

// 20,000 attributes match the count in the first note; 300 repeats of three nested elements pass
// the 256 of the second; with 200 pages of 1,100 attributes each, the book's parse work is
// expected to be spent by p198.
INSTANTIATE_TEST_SUITE_P(
    Cases, TooCostly,
    ::testing::Values(
        CostCase{"OneElementWithManyAttributes",
                 {{"/flood.htm", ToBytes(Page("<p>before</p>" + ManyAttributes(20000) + "after the flood</p>")), 1}},
                 {"flood.htm: markup too costly to parse (20000 attributes on one element at most); written as its text"},
                 "OEBPS/flood.xhtml",
                 {"before", "afterthe", "flood"}},
        CostCase{"NestingDeeperThanTheParserTakes",
                 {{"/deep.htm", ToBytes(Page([] {
                       std::string html;
                       for (int i = 0; i < 300; ++i) html += "<div><ul><li>";
                       return html + "deep text";
                   }())), 1}},
                 {"deep.htm: markup nested deeper than 256 elements; written as its text"},
                 "OEBPS/deep.xhtml",
                 {"deeptext"}},
        CostCase{"PagesThatSpendTheBooksParseWork",
                 CostlyPages(200),
                 {"p198.htm: the book's parse work is spent; written as its text"},
                 "OEBPS/p198.xhtml",
                 {"kept198"}}),
    [](const ::testing::TestParamInfo<CostCase>& param) { return std::string(param.param.name); });

// The counterpart of the last case: with the same 200 pages, p000 gets no note and keeps its <p>
// markup.
TEST(TooCostly, TheFirstPagesOfACostlyBookStayMarkup) {
    WrittenBook book;
    WriteBook(CostlyPages(200), book);
    ASSERT_EQ(book.run.exitStatus, 0) << book.run.err;
    EXPECT_EQ(book.run.err.find("p000.htm"), std::string::npos) << book.run.err;
    EXPECT_NE(book.entries.at("OEBPS/p000.xhtml").find("<p>kept0</p>"), std::string::npos);
}

// ---- each span decoded once -----------------------------------------------------

// Pages, images (one larger than what the book holds in memory for the
// writer) and a contents file named in turn into `spans` spans of
// `spanBytes`: in name order each stream lies in another span than the one
// before. A filler completes each span.
testsupport::ChmImage RoundRobinBook(std::uint32_t spanBytes, unsigned spans, std::size_t streams) {
    std::vector<ChmEntry> entries;
    std::vector<std::vector<std::size_t>> inSpan(spans);
    std::vector<std::size_t> used(spans);
    // add puts the n-th entry in span n % spans and adds its bytes to that span's total: with 3
    // spans, entries 0, 3 and 6 go to span 0, and 1, 4 and 7 to span 1.
    const auto add = [&](ChmEntry entry) {
        const std::size_t span = entries.size() % spans;
        used[span] += entry.bytes.size();
        inSpan[span].push_back(entries.size());
        entries.push_back(std::move(entry));
    };
    std::string contents = "<html><body><ul>";
    for (std::size_t i = 0; i < streams; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/rr/s%05zu", i);
        // Even indices are pages that show the image of the next, odd index.
        if (i % 2 == 0) {
            add({std::string(name) + ".htm", ToBytes(Page("<p>page " + std::to_string(i) + "</p><img src=\"s" +
                                                          std::to_string(i + 1) + ".gif\">")),
                 1});
            // Only the pages with i below 20, ten of them, are listed in the contents; name + 1
            // drops the leading '/', so Local is relative.
            if (i < 20)
                contents += "<li><object type=\"text/sitemap\"><param name=\"Name\" value=\"" + std::to_string(i) +
                            "\"><param name=\"Local\" value=\"" + std::string(name + 1) + ".htm\"></object>";
        } else {
            // Image 1 is the 6-byte GIF89a head and 300,000 letters; the others carry 40. The
            // letter is 'a' + i % 26.
            add({std::string(name) + ".gif", ToBytes("GIF89a" + std::string(i == 1 ? 300000 : 40, char('a' + i % 26))), 1});
        }
    }
    // The contents file takes the next span in turn like any other stream.
    add({"/toc.hhc", ToBytes(contents + "</ul></body></html>"), 1});
    testsupport::ChmOptions options;
    options.lzx.windowBits = 21;
    // The LZX reset interval equals spanBytes, so each span is decoded from its own start, the
    // unit the decode work figure counts.
    options.lzx.resetIntervalBytes = spanBytes;
    options.lzx.blockSize = 1u << 20;
    options.indexWhenSeveralChunks = false;
    // storageOrder lists entry indices span by span, each span's streams followed by its filler;
    // the filler's zero bytes bring the span to exactly spanBytes, so used[span] must not exceed
    // spanBytes.
    for (unsigned span = 0; span < spans; ++span) {
        options.storageOrder.insert(options.storageOrder.end(), inSpan[span].begin(), inSpan[span].end());
        options.storageOrder.push_back(entries.size());
        // The filler's index is entries.size() before this push, the index just added to
        // storageOrder.
        entries.push_back({"/filler" + std::to_string(span), testsupport::Bytes(spanBytes - used[span], 0), 1});
    }
    return testsupport::BuildChm(entries, options);
}

class RoundRobin : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(RoundRobin, EachSpanIsDecodedOnce) {
    const std::uint32_t spanMiB = GetParam();
    // 3000 streams in three spans of spanMiB MiB each.
    const testsupport::ChmImage image = RoundRobinBook(spanMiB << 20, 3, 3000);
    test::TempDir dir;
    test::WriteFile(dir / "rr.chm", std::string(image.bytes.begin(), image.bytes.end()));
    const test::CliRun run = test::RunCli({"epub", "--stats", "rr.chm", "rr.epub"}, dir.path().string());
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::smatch work;
    // The figure is taken from the last line of stderr. Decoding each span exactly once is
    // expected to print about 1, and the test accepts 0.98 to 1.02.
    ASSERT_TRUE(std::regex_search(run.err, work, std::regex("decode work: ([0-9.]+)\n$"))) << run.err;
    EXPECT_LE(std::stod(work[1]), 1.02) << run.err;
    EXPECT_GE(std::stod(work[1]), 0.98) << run.err;
    // Every page and image is in the book, whole.
    WrittenBook book;
    // The book is written again through WriteBookOf so that its entries can be read.
    WriteBookOf(dir / "rr.chm", book);
    ASSERT_EQ(book.run.exitStatus, 0) << book.run.err;
    EXPECT_NE(book.entries.at("OEBPS/rr/s02998.xhtml").find("page 2998"), std::string::npos);
    // 300,006 is the 6-byte head plus the 300,000 bytes of image 1, so the large image is whole.
    EXPECT_EQ(book.entries.at("OEBPS/rr/s00001.gif").size(), 300006u);
    // 2999 % 26 is 9, so the last image is GIF89a followed by 40 'j'.
    EXPECT_EQ(book.entries.at("OEBPS/rr/s02999.gif"), "GIF89a" + std::string(40, char('a' + 2999 % 26)));
    // s00002 is among the ten pages in the contents, so it appears in nav.xhtml.
    EXPECT_NE(book.entries.at("nav.xhtml").find("rr/s00002.xhtml"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(SpanMiB, RoundRobin, ::testing::Values(1u, 4u, 16u),
                         [](const ::testing::TestParamInfo<std::uint32_t>& param) {
                             // Test names such as "1MiB".
                             return std::to_string(param.param) + "MiB";
                         });

// ---- the book's own file ----------------------------------------------------------

struct TargetCase {
    const char* name;
    // Runs before the export, to shape the folder the target lies in.
    std::function<void(const test::TempDir&)> prepare;
    std::string target;  // relative to the folder
    std::string message;  // after "vexmorchm-cli: ", with {dir} for the folder
};

class UnwritableTarget : public ::testing::TestWithParam<TargetCase> {};

std::string WithDir(std::string text, const std::string& dir) {
    // Replaces each occurrence of the 5-character "{dir}" with the folder's path.
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
    return text;
}

TEST_P(UnwritableTarget, NamesTheBookAndTheCause) {
    const TargetCase& c = GetParam();
    test::TempDir dir;
    const testsupport::ChmImage image = testsupport::BuildChm({{"/a.htm", ToBytes(Page("<p>a</p>")), 0}});
    test::WriteFile(dir / "a.chm", std::string(image.bytes.begin(), image.bytes.end()));
    c.prepare(dir);
    // The target is dir / c.target, an absolute path, while the child works in dir.
    const test::CliRun run = test::RunCli({"epub", dir / "a.chm", dir / c.target}, dir.path().string());
    EXPECT_EQ(run.exitStatus, 1);
    // The whole of stderr must be this one line, and the exit status 1.
    EXPECT_EQ(run.err, "vexmorchm-cli: " + WithDir(c.message, dir.path().string()) + "\n");
}

// The last two cases aim the book at the help file being read, once writable and once read-only,
// and expect the same message for both.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableTarget,
    ::testing::Values(
        TargetCase{"MissingFolder", [](const test::TempDir&) {}, "missing/b.epub",
                   "File not found: {dir}/missing/b.epub (its folder {dir}/missing)"},
        TargetCase{"FileInPlaceOfTheFolder", [](const test::TempDir& dir) { test::WriteFile(dir / "file", "x"); },
                   "file/b.epub", "Invalid filename: {dir}/file/b.epub (its folder {dir}/file)"},
        TargetCase{"FolderAtTheBooksName",
                   [](const test::TempDir& dir) { fs::create_directory(dir.path() / "b.epub"); }, "b.epub",
                   "{dir}/b.epub is a folder; give the book's file name"},
        // The help file being read is the cause, also where it is read-only.
        TargetCase{"TheHelpFileItself", [](const test::TempDir&) {}, "a.chm", "不能覆盖正在读取的帮助文件-{dir}/a.chm"},
        TargetCase{"TheReadOnlyHelpFileItself",
                   [](const test::TempDir& dir) { ASSERT_EQ(::chmod((dir / "a.chm").c_str(), 0444), 0); }, "a.chm",
                   "不能覆盖正在读取的帮助文件-{dir}/a.chm"}),
    [](const ::testing::TestParamInfo<TargetCase>& param) { return std::string(param.param.name); });

// The export itself (as the window runs it) names the book where a folder
// stands at its name.
TEST(UnwritableTarget, TheExportNamesTheBookAFolderStandsAt) {
    test::TempDir dir;
    const testsupport::ChmImage image = testsupport::BuildChm({{"/a.htm", ToBytes(Page("<p>a</p>")), 0}});
    test::WriteFile(dir / "a.chm", std::string(image.bytes.begin(), image.bytes.end()));
    fs::create_directory(dir.path() / "b.epub");
    // The export runs in this process, without the CLI, so its exception is seen directly.
    TChmExtractor extractor;
    extractor.Open(dir / "a.chm");
    epub::EpubExport run(extractor.Items(), dir / "a.chm");
    try {
        run.Write(dir / "b.epub");
        ADD_FAILURE() << "written onto a folder";
    } catch (const EInOutError& e) {
        // The message names the path that the folder occupies.
        EXPECT_EQ(std::string(e.what()), "File access denied: " + (dir / "b.epub"));
    }
    // Nothing was written into the folder at the book's name.
    EXPECT_TRUE(fs::is_empty(dir.path() / "b.epub"));
}

TEST(UnwritableTarget, AReadOnlyFolderIsNamedAsAnUnprivilegedUserMeetsIt) {
    test::TempDir dir;
    // 0755 on the folder, and later on the program and 0644 on the help file, let another user
    // enter, run and read them.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string program = dir / "vexmorchm-cli";
    // A copy inside dir is run, so the unprivileged user reaches it through the same folder.
    fs::copy_file(test::BuiltCliPath(), program);
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    const testsupport::ChmImage image = testsupport::BuildChm({{"/a.htm", ToBytes(Page("<p>a</p>")), 0}});
    test::WriteFile(dir / "a.chm", std::string(image.bytes.begin(), image.bytes.end()));
    ASSERT_EQ(::chmod((dir / "a.chm").c_str(), 0644), 0);
    fs::create_directory(dir.path() / "shelf");
    // shelf is 0555, so a user other than root cannot create b.epub in it.
    ASSERT_EQ(::chmod((dir / "shelf").c_str(), 0555), 0);
    const std::string kOutOfReach = "out of reach";
    // The lambda returns kOutOfReach when that user cannot execute the program or read the help
    // file, otherwise the CLI's stderr; an empty result means the switch of user could not be
    // made.
    const std::optional<std::string> outcome = test::RunUnprivileged([&] {
        if (::access(program.c_str(), X_OK) != 0 || ::access((dir / "a.chm").c_str(), R_OK) != 0) return kOutOfReach;
        return test::RunProgram(program, {"epub", dir / "a.chm", dir / "shelf/b.epub"}, dir.path()).err;
    });
    if (!outcome) GTEST_SKIP() << "running as root and cannot switch to an unprivileged user";
    if (*outcome == kOutOfReach) GTEST_SKIP() << "the temporary folder is out of reach for an unprivileged user";
    // The book's path is named as denied, and nothing is left in shelf.
    EXPECT_EQ(*outcome, "vexmorchm-cli: File access denied: " + (dir / "shelf/b.epub") + "\n");
    EXPECT_TRUE(fs::is_empty(dir.path() / "shelf"));
}

}  // namespace
}  // namespace vexmor::epubtest
