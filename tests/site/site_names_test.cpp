#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "catalogue/inner_name.h"
#include "site/site_names.h"
#include "tests/common/case_name.h"
#include "tests/site/site_test_files.h"

namespace vexmor::site {
namespace {

// Three spellings of one name, a name that only differs by a byte above
// ASCII, and many others that share the table with them.
const sitetest::OpenHelpFile& NamesFile() {
    static const sitetest::OpenHelpFile file([] {
        std::vector<testsupport::ChmEntry> entries = {
            {"/Guide/Page.htm", testsupport::ToBytes("a"), 0},
            {"/guide/page.htm", testsupport::ToBytes("b"), 0},
            {"/GUIDE/PAGE.HTM", testsupport::ToBytes("c"), 0},
            {"/é.htm", testsupport::ToBytes("d"), 0},
            {"/#SYSTEM", testsupport::ToBytes("e"), 0},
        };
        for (int i = 0; i < 300; ++i) entries.push_back({"/n/p" + std::to_string(i) + ".htm", testsupport::ToBytes("f"), 0});
        return entries;
    }());
    return file;
}

// The stored path that a case-blind look-up must give: the first in
// catalogue order, whatever order the file lists them in.
std::string FirstSpellingOf(const std::string& folded) {
    const TChmItems& items = NamesFile().Items();
    for (std::size_t i = 0; i < items.Count(); ++i) {
        const std::string path = InnerPathAndName(items[i].Path, items[i].Name);
        if (FoldCase(path) == folded) return path;
    }
    return {};
}

struct NameCase {
    const char* what;
    std::string asked;
    // Empty: the stored path of the first spelling in catalogue order; "-": none.
    std::string found;
    bool exactly;
};

class SiteNamesTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SiteNamesTest, FindsTheStoredSpellingExactFirst) {
    const NameCase& c = GetParam();
    const SiteNames names(NamesFile().Items());
    const std::optional<std::string_view> found = names.Find(c.asked);
    if (c.found == "-") {
        EXPECT_FALSE(found) << *found;
    } else {
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, c.found.empty() ? FirstSpellingOf(FoldCase(c.asked)) : c.found);
    }
    EXPECT_EQ(names.HoldsExactly(c.asked), c.exactly);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SiteNamesTest,
    ::testing::Values(NameCase{"each_stored_spelling_is_its_own", "guide/page.htm", "guide/page.htm", true},
                      NameCase{"upper_case_stored", "GUIDE/PAGE.HTM", "GUIDE/PAGE.HTM", true},
                      NameCase{"another_spelling_gives_the_first", "Guide/PAGE.htm", "", false},
                      NameCase{"many_others_beside", "N/P299.HTM", "n/p299.htm", false},
                      NameCase{"bytes_above_ascii_compared_as_they_are", "É.htm", "-", false},
                      NameCase{"non_ascii_exact", "é.htm", "é.htm", true},
                      NameCase{"bookkeeping_left_out", "#SYSTEM", "-", false},
                      NameCase{"a_prefix_is_no_name", "guide/page", "-", false},
                      NameCase{"empty", "", "-", false}),
    test::CaseName<NameCase>);

}  // namespace
}  // namespace vexmor::site
