/*
 * Launches a program, by default the built CLI, as a child with fork and execv, sends its stdout
 * and stderr into files and reaps it with wait4, so that the exit status and the kernel's resource
 * usage for that one child come back together. RunCli only supplies the built path to RunProgram.
 * The capture files live in a TempDir for the length of the call and are read back after the child
 * has ended. Lines splits captured text for tests that look for whole lines.
 */
#include "tests/cli/run_cli.h"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <stdexcept>

#include "tests/common/temp_dir.h"

namespace vexmor::test {

CliRun RunCli(const std::vector<std::string>& args, const std::string& workDir, const std::string& stdoutPath) {
    return RunProgram(VEXMOR_CLI_PATH, args, workDir, stdoutPath);
}

std::string BuiltCliPath() { return VEXMOR_CLI_PATH; }

CliRun RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                  const std::string& stdoutPath) {
    // Output goes to files, not pipes: no deadlock on large output.
    TempDir capture;
    // When stdoutPath is given, output stays in that file and run.out is left empty; otherwise it
    // goes to the temporary folder, which lives until the call returns.
    const std::string outPath = stdoutPath.empty() ? capture / "out" : stdoutPath;
    const std::string errPath = capture / "err";

    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // execv takes non-const char*, so the pointers come from the strings owned by argvStrings,
    // which must not change while argv is in use; the final nullptr ends the list.
    for (std::string& arg : argvStrings) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // A child's peak resident memory starts at what this process holds when
    // it forks: the heap that building a large test file left is given back
    // first, so the peak is the program's own.
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
    const auto started = std::chrono::steady_clock::now();
    // The clock starts before fork, so wallSeconds includes fork, exec and the child's start-up.
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    // In the child, a failure to open, redirect, change folder or exec exits with 127, which the
    // parent reports like any other exit code.
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0 ||
            ::chdir(workDir.c_str()) != 0) {
            ::_exit(127);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    // Retried when a signal interrupts the wait; rusage then holds this child's usage alone.
    while (::wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) throw std::runtime_error("wait4 failed");
    }
    CliRun run;
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakResidentKiB = usage.ru_maxrss;
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // tv_sec 2 and tv_usec 500000 give 2.5 seconds.
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    if (stdoutPath.empty()) run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each newline, so "a\nb\n" gives two lines, and a last line without a newline
    // is still kept.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace vexmor::test
