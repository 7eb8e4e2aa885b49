// Help files that cost the site and e-book exports far more than their size
// when a rule is missing: pages, style sheets and contents files of
// gigabytes or of hostile shape, streams laid out against their names,
// entry pages that would load what lies outside the site. Built in memory,
// small, for the tests and for the figures in docs/benchmarks.md.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/chm_writer.h"

namespace vexmor::costtest {

struct CostlyFile {
    std::string name;  // a test case's name: letters, digits and '_'
    std::string what;
    std::function<testsupport::ChmImage()> build;
};

// Every file of the table, in a fixed order.
const std::vector<CostlyFile>& CostlyFiles();

// The one named `name`, or nullptr.
const CostlyFile* FindCostlyFile(const std::string& name);

}  // namespace vexmor::costtest
