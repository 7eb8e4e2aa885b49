// Writes one of the costly help files of the tests, for the figures in
// docs/benchmarks.md:
//   vexmor-make-costly-chm NAME OUT.chm
//   vexmor-make-costly-chm --list
#include <cstdio>
#include <string>

#include "tests/cost/costly_files.h"
#include "tests/support/temp_file.h"

int main(int argc, char** argv) {
    using namespace vexmor;
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const costtest::CostlyFile& file : costtest::CostlyFiles())
            std::printf("%s\t%s\n", file.name.c_str(), file.what.c_str());
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s NAME OUT.chm | --list\n", argv[0]);
        return 2;
    }
    const costtest::CostlyFile* file = costtest::FindCostlyFile(argv[1]);
    if (!file) {
        std::fprintf(stderr, "no costly file named %s (--list names them)\n", argv[1]);
        return 2;
    }
    testsupport::WriteFileBytes(argv[2], file->build().bytes);
    return 0;
}
