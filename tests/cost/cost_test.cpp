// The site and the e-book of each costly help file: every run ends, exits
// as it should and stays within the memory that extract keeps to. The time
// each run took is recorded with the results (ctest --output-on-failure,
// or the XML report), never asserted: figures are the benchmarks' job.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/cli/run_cli.h"
#include "tests/common/case_name.h"
#include "tests/common/temp_dir.h"
#include "tests/cost/costly_files.h"
#include "tests/support/temp_file.h"

namespace vexmor::costtest {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// What extract of any input keeps to, and so the exports.
constexpr long kMemoryBoundKiB = 64 * 1024;

// The one case that does not keep to it yet: libzip holds about 350 bytes
// of every entry until the archive closes, and the book about 1 KB more
// (its names, links and the entry's source); 65,000 pages take 106 MiB.
// Below 64 MiB needs a zip writer that keeps a compact record per entry.
// The bound here keeps it from growing further unnoticed.
constexpr long kBookOf65000PagesBoundKiB = 128 * 1024;

struct ExportCase {
    std::string what;  // the case's name
    std::string command;  // "site" or "epub"
    std::string file;     // a CostlyFile's name
};

void PrintTo(const ExportCase& c, std::ostream* out) { *out << c.what; }

std::vector<ExportCase> Cases() {
    std::vector<ExportCase> cases;
    for (const CostlyFile& file : CostlyFiles())
        for (const char* command : {"site", "epub"}) cases.push_back({std::string(command) + "_" + file.name, command, file.name});
    return cases;
}

class CostlyExport : public ::testing::TestWithParam<ExportCase> {};

TEST_P(CostlyExport, EndsWithinTheMemoryOfExtract) {
    const ExportCase& c = GetParam();
    const CostlyFile* file = FindCostlyFile(c.file);
    ASSERT_NE(file, nullptr);
    test::TempDir dir;
    const std::string help = dir / "help.chm";
    testsupport::WriteFileBytes(help, file->build().bytes);
    const std::string out = c.command == "site" ? dir / "site" : dir / "help.epub";

    const test::CliRun run = test::RunCli({c.command, "--stats", help, out}, dir.path().string());

    RecordProperty("wall_seconds", std::to_string(run.wallSeconds));
    RecordProperty("cpu_seconds", std::to_string(run.cpuSeconds));
    RecordProperty("peak_kib", std::to_string(run.peakResidentKiB));
    std::printf("%s %s: %.2f s wall, %.2f s cpu, %ld KiB\n", c.command.c_str(), file->what.c_str(), run.wallSeconds,
                run.cpuSeconds, run.peakResidentKiB);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    if (!kSanitized) {
        const long bound = c.what == "epub_round_robin_65000" ? kBookOf65000PagesBoundKiB : kMemoryBoundKiB;
        EXPECT_LT(run.peakResidentKiB, bound) << run.err;
    }
    EXPECT_NE(run.err.find("decode work: "), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Files, CostlyExport, ::testing::ValuesIn(Cases()), test::CaseName<ExportCase>);

// A contents file cut at the reader's limits is named, not cut in silence.
class CutContents : public ::testing::TestWithParam<ExportCase> {};

TEST_P(CutContents, IsNamedOnStderr) {
    const ExportCase& c = GetParam();
    test::TempDir dir;
    const std::string help = dir / "help.chm";
    testsupport::WriteFileBytes(help, FindCostlyFile(c.file)->build().bytes);
    const std::string out = c.command == "site" ? dir / "site" : dir / "help.epub";
    const test::CliRun run = test::RunCli({c.command, help, out}, dir.path().string());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.err.find("vexmorchm-cli: toc.hhc: contents or keyword file above 100000 entries, 100000 targets "
                           "or 6 MiB of text; only its first part is shown\n"),
              std::string::npos)
        << run.err;
}

INSTANTIATE_TEST_SUITE_P(Files, CutContents,
                         ::testing::Values(ExportCase{"site_entries", "site", "million_contents_entries"},
                                           ExportCase{"epub_entries", "epub", "million_contents_entries"},
                                           ExportCase{"site_targets", "site", "half_million_parameters"},
                                           ExportCase{"epub_targets", "epub", "half_million_parameters"}),
                         test::CaseName<ExportCase>);

}  // namespace
}  // namespace vexmor::costtest
