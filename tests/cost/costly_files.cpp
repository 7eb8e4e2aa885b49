/*
 * Builds the table of costly help files. Each row has a name, a description and a function that
 * creates its CHM image in memory only when called, so listing or looking up names builds nothing.
 * Rows use BuildChm for sets of ordinary entries, LargeStreamChm with a RepeatedBytes of head,
 * unit and total size for one huge stream, and RoundRobinChm for many pages spread over spans. The
 * table is made once, on the first call to CostlyFiles, and FindCostlyFile searches it by name.
 */
#include "tests/cost/costly_files.h"

#include <cstdint>
#include <string_view>

#include "tests/site/site_test_files.h"
#include "tests/support/hostile_chm.h"

namespace vexmor::costtest {

namespace {

using testsupport::Bytes;
using testsupport::ChmEntry;
using testsupport::ChmImage;
using testsupport::RepeatedBytes;
using testsupport::ToBytes;
using namespace std::string_view_literals;

// `text` padded with spaces to `size` bytes: a unit that divides a span.
std::string Padded(std::string text, std::size_t size) {
    // resize only adds spaces when text is shorter; a longer text would be cut, so each unit must
    // fit its size. The 28-byte paragraph of the 1 GiB page becomes 32 bytes.
    text.resize(size, ' ');
    return text;
}

ChmEntry Page(const std::string& name, std::string_view html) { return {name, ToBytes(html), 1}; }

ChmEntry System(const std::string& defaultTopic) {
    // The #SYSTEM stream carries the language code, toc.hhc, the given default topic and a title
    // under numeric codes, so the default-topic rows differ only in that one value.
    return {"/#SYSTEM", sitetest::SystemStream(0x0409, {{0, "toc.hhc"}, {2, defaultTopic}, {3, "Costly"}}), 0};
}

std::string Nested(const std::string& open, const std::string& close, std::size_t depth, const std::string& inside) {
    std::string html = "<html><body>";
    // depth copies of open, then inside, then depth copies of close: depth 2 with <div> gives
    // <div><div>deep</div></div>.
    for (std::size_t i = 0; i < depth; ++i) html += open;
    html += inside;
    for (std::size_t i = 0; i < depth; ++i) html += close;
    return html + "</body></html>";
}

ChmImage DeepNesting() {
    std::vector<ChmEntry> entries;
    // Even pages nest <div>, odd ones <ul><li> pairs, each 100,000 levels deep; /ok.htm is a plain
    // page beside them.
    for (int i = 0; i < 20; ++i)
        entries.push_back(Page("/deep/p" + std::to_string(i) + ".htm",
                               Nested(i % 2 ? "<ul><li>" : "<div>", i % 2 ? "</li></ul>" : "</div>", 100000, "deep")));
    entries.push_back(Page("/ok.htm", "<html><body><p>fine</p></body></html>"));
    return testsupport::BuildChm(entries);
}

ChmImage ManyAttributes() {
    std::string html = "<html><body><p";
    // Names a0, a1 and so on never repeat; 150,000 of them make the page of about 1.4 MB that the
    // table's description gives.
    for (int i = 0; i < 150000; ++i) html += " a" + std::to_string(i) + "=1";
    html += ">after the attributes</p></body></html>";
    return testsupport::BuildChm({Page("/attributes.htm", html)});
}

ChmImage ContentsOf(const std::string& head, const std::string& unit, std::uint64_t size) {
    // The contents file is the large stream; /a.htm exists so that the entries' Local values point
    // at a real page.
    return testsupport::LargeStreamChm("/toc.hhc", RepeatedBytes{head, unit, size},
                                       {{"/a.htm", ToBytes("<html><body><p>a</p></body></html>"), 0}});
}

ChmImage DefaultTopic(const std::string& topic) {
    return testsupport::BuildChm({System(topic), Page("/a.htm", "<html><body><p>inside</p></body></html>"),
                                  Page("/toc.hhc", "<ul><li><object type=\"text/sitemap\"><param name=\"Name\" "
                                                   "value=\"A\"><param name=\"Local\" value=\"a.htm\"></object></ul>")});
}

ChmImage Utf16WithoutMark() {
    const std::string text = "<html><head><title>Wide</title></head><body><p>wide text kept</p></body></html>";
    Bytes bytes;
    // Each ASCII byte followed by a zero byte is its UTF-16LE form; no byte order mark is written
    // first.
    for (const char c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0);
    }
    return testsupport::BuildChm({{"/wide.htm", bytes, 1}});
}

std::vector<CostlyFile> MakeTable() {
    // 2 to the 30th bytes.
    constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
    // Each contents entry is padded to 128 bytes, so 128 MiB of them is 1,048,576 entries, the
    // count in the row's description.
    const std::string entry = Padded(
        "<LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"Topic\"><param name=\"Local\" "
        "value=\"a.htm\"></OBJECT>\n",
        128);
    return {
        {"page_of_1_GiB", "one page that decodes to 1 GiB",
         [] {
             return testsupport::LargeStreamChm(
                 "/big.htm", RepeatedBytes{"<html><body>", Padded("<p>All work and no play.</p>", 32), kGiB});
         }},
        {"style_sheet_of_2_GiB", "one style sheet that decodes to 2 GiB, and a page that uses it",
         [] {
             return testsupport::LargeStreamChm(
                 "/big.css", RepeatedBytes{"", Padded("p { color: #123 }", 32), 2 * kGiB},
                 {{"/a.htm", ToBytes("<html><head><link rel=stylesheet href=big.css></head><body>a</body></html>"), 0}});
         }},
        {"pages_near_the_limit", "four pages of 4 MiB less a byte of '&', each 20 MiB once escaped",
         [] {
             std::vector<ChmEntry> entries;
             for (int i = 0; i < 4; ++i)
                 entries.push_back(Page("/amp" + std::to_string(i) + ".htm", std::string((4u << 20) - 1, '&')));
             return testsupport::BuildChm(entries);
         }},
        {"round_robin_1000", "1,000 pages named in turn into three 8 MiB spans",
         [] { return testsupport::RoundRobinChm(1000, 8u << 20, 3, ".htm"); }},
        {"round_robin_65000", "65,000 pages named in turn into three 8 MiB spans",
         [] { return testsupport::RoundRobinChm(65000, 8u << 20, 3, ".htm"); }},
        {"deep_nesting", "20 pages of 100,000 nested elements", DeepNesting},
        {"many_attributes", "one element with 150,000 attributes in a 1.4 MB page", ManyAttributes},
        {"million_contents_entries", "a contents file of 1,048,576 entries (128 MiB)",
         [entry] { return ContentsOf("<HTML><BODY><UL>\n", entry, 128ull << 20); }},
        {"half_million_parameters", "one contents entry of 524,288 parameters, each a target (32 MiB)",
         [] {
             // Each 64-byte unit is one Local parameter; 32 MiB divided by 64 gives the 524,288
             // targets of the description.
             return ContentsOf("<HTML><BODY><UL><LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"x\">",
                               Padded("<param name=\"Local\" value=\"a.htm\">", 64), 32ull << 20);
         }},
        {"default_topic_in_other_file", "the default topic ms-its:etc.chm::/passwd",
         [] { return DefaultTopic("ms-its:etc.chm::/passwd"); }},
        {"default_topic_climbing", "the default topic ms-its:../../etc.chm::/passwd",
         [] { return DefaultTopic("ms-its:../../etc.chm::/passwd"); }},
        {"default_topic_on_the_web", "the default topic http://example.com/track",
         [] { return DefaultTopic("http://example.com/track"); }},
        {"embed", "text after an <embed>",
         [] {
             return testsupport::BuildChm({Page("/embed.htm", "<html><body><p>before</p><embed src=\"a.swf\">"
                                                              "<p>after the embed</p></body></html>")});
         }},
        {"nuls", "NULs in an attribute value and at the start of a text",
         [] {
             // The sv suffix keeps the embedded NUL bytes; a plain literal converted to
             // string_view would end at the first one.
             return testsupport::BuildChm({Page("/nuls.htm", "<html><body><p title=\"a\0b\">first</p><p>"
                                                              "\0after the nul</p></body></html>"sv)});
         }},
        {"utf16_without_mark", "a page in UTF-16LE without a byte order mark", Utf16WithoutMark},
    };
}

}  // namespace

const std::vector<CostlyFile>& CostlyFiles() {
    // Built once, on the first call, with thread-safe static initialization; the images are built
    // only when a row's function is called.
    static const std::vector<CostlyFile> table = MakeTable();
    return table;
}

const CostlyFile* FindCostlyFile(const std::string& name) {
    // Linear search; the first row with that name wins, and nullptr means none matched.
    for (const CostlyFile& file : CostlyFiles())
        if (file.name == name) return &file;
    return nullptr;
}

}  // namespace vexmor::costtest
