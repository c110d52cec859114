#pragma once
// Work too heavy for an I/O thread (decoding and encoding large messages)
// runs on a small pool of threads of its own, so that the threads that
// answer /ping and read the plugins' sockets never wait behind it.
#include <cstddef>
#include <functional>

namespace vd::offload {

// Messages at least this large are decoded on the pool; smaller ones cost
// less than the hand-over.
inline constexpr size_t kMinBytes = size_t(256) << 10;

// Runs `task` on the pool (two threads, started on first use, living as long
// as the process). Tasks run in the order given when a thread is free; `task` is
// destroyed on the pool thread right after it ran.
void run(std::function<void()> task);

}  // namespace vd::offload
