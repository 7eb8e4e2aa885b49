/*
 * Counts this process's threads as the entries of /proc/self/task, and polls that count every
 * millisecond for up to two seconds until it falls to an expected value.
 */
#include "tests/common/process_threads.h"

#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>

namespace vexmor::test {

std::size_t ProcessThreads() {
    // A function-local static, so the warm-up thread runs once, on the first call, even with
    // several callers.
    static const bool warmedUp = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmedUp;
    namespace fs = std::filesystem;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

std::size_t ProcessThreadsSettledAt(std::size_t expected) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::size_t threads = ProcessThreads();
    while (threads > expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        threads = ProcessThreads();
    }
    return threads;
}

}  // namespace vexmor::test
