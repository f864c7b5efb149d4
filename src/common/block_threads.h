#pragma once
// Work shared out over threads: blocks 0..n-1 of something, each thread
// taking the next block not yet taken. A phase is handed how many threads it
// may use; this is the one way it starts them.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vetra {

// The blocks still to take.
class BlockQueue {
 public:
  explicit BlockQueue(int32_t blocks) : blocks_(blocks) {}
  // The next block not yet taken; -1 when none is left or a worker failed.
  int32_t next() {
    const int32_t block = next_.fetch_add(1, std::memory_order_relaxed);
    return block < blocks_ ? block : -1;
  }
  // No block is handed out any more.
  void close() { next_.store(blocks_, std::memory_order_relaxed); }

 private:
  const int32_t blocks_;
  std::atomic<int32_t> next_{0};
};

// `threads` workers over one queue of blocks: all but one start at once on
// threads of their own; the caller runs the last in finish(), so it may do
// other work first. A worker sets up what it needs once, then takes blocks
// from the queue until it hands out -1. A thread that cannot be started
// leaves its blocks to the others.
class BlockThreads {
 public:
  using Worker = std::function<void(BlockQueue&)>;

  BlockThreads(int32_t threads, int32_t blocks, Worker worker);
  BlockThreads(const BlockThreads&) = delete;
  BlockThreads& operator=(const BlockThreads&) = delete;
  // Stops the handing out of blocks and joins every thread.
  ~BlockThreads();

  // Runs the last worker here, waits for the others, then throws again the
  // first failure of any of them.
  void finish();

 private:
  void run_worker() noexcept;
  void join() noexcept;

  BlockQueue queue_;
  Worker worker_;
  std::vector<std::thread> helpers_;
  std::mutex failure_lock_;
  std::exception_ptr failure_;
};

// All `threads` workers at once, until every block is taken; the first
// failure is thrown again here.
void run_blocks(int32_t threads, int32_t blocks, BlockThreads::Worker worker);

}  // namespace vetra
