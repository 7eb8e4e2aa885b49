// How many threads this process runs, to tell that workers were joined.
#pragma once

#include <cstddef>

namespace vexmor::test {

// The threads of this process now. A thread is started and joined first,
// once, so that a sanitizer's helper thread, which comes with the first
// thread started, is in every count.
std::size_t ProcessThreads();

// The same once it has come down to `expected`, or after two seconds: a
// thread that join has waited for may still be listed for a moment, as it
// leaves the kernel after it woke the joining thread.
std::size_t ProcessThreadsSettledAt(std::size_t expected);

}  // namespace vexmor::test
