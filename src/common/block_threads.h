#pragma once
// Work shared out over threads: blocks 0..n-1 of something, each thread
// taking the next block not yet taken. A phase is handed how many threads it
// may use; this is the one way it starts them. Phases that run at the same
// time share one WorkerPool, so that together they take no more threads than
// the run may use.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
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
  // Every block is taken (or the queue was closed).
  bool drained() const { return next_.load(std::memory_order_relaxed) >= blocks_; }

 private:
  const int32_t blocks_;
  std::atomic<int32_t> next_{0};
};

// At most `helpers` threads at a time that run the jobs handed to them,
// first come first served. A thread is started only when a job finds none
// waiting for one, and ends when none comes for a while, so a pool that is
// handed few jobs starts few, phases that follow one another take the same
// threads, and the threads of a run's last phase end while the run goes on
// without them. Once one cannot be started, no more are tried, and the
// jobs wait for those there are (with none, a job never runs: who hands in
// a job must not count on it).
class WorkerPool {
 public:
  using Job = std::function<void()>;

  explicit WorkerPool(int32_t helpers);
  // A pool whose helpers wait `idle_end` for a job before they end, for a
  // caller that hands in work again and again with pauses between (the
  // Python module in a calibration loop).
  WorkerPool(int32_t helpers, std::chrono::milliseconds idle_end);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Drops the jobs not yet started, waits for those running and joins
  // every thread.
  ~WorkerPool();

  // Runs `job` on a helper after every job handed in before it has
  // started. A job must not throw.
  void submit(Job job);
  // The most threads the pool has at a time.
  int32_t helpers() const { return helpers_; }

 private:
  void serve(size_t slot) noexcept;

  const int32_t helpers_;
  const std::chrono::milliseconds idle_end_;
  std::mutex lock_;
  std::condition_variable handed_;
  std::deque<Job> jobs_;              // guarded by lock_
  std::vector<std::thread> threads_;  // at most helpers_; guarded by lock_
  std::vector<size_t> ended_;  // the places in threads_ of those that ended; guarded by lock_
  int32_t live_ = 0;           // threads not ended; guarded by lock_
  int32_t free_ = 0;           // of those, the ones not running a job; guarded by lock_
  bool can_start_ = true;      // guarded by lock_
  bool ending_ = false;        // guarded by lock_
};

// `threads` workers over one queue of blocks: all but one are handed to a
// pool at once, `pool` or, when null, one of the object's own with a thread
// for each; the caller runs the last in finish(), so it may do other work
// first. A worker sets up what it needs once, then takes blocks from the
// queue until it hands out -1. A worker that has not started when the queue
// is drained, or when finish() or the destructor is reached, never runs: a
// thread that cannot be started, or a pool busy with other work, leaves its
// blocks to the others. What the workers share outlives the object as long
// as a job of it waits in the pool.
class BlockThreads {
 public:
  using Worker = std::function<void(BlockQueue&)>;

  BlockThreads(int32_t threads, int32_t blocks, WorkerPool* pool, Worker worker);
  BlockThreads(const BlockThreads&) = delete;
  BlockThreads& operator=(const BlockThreads&) = delete;
  // Stops the handing out of blocks and waits for every worker that has
  // started; the threads of its own pool are joined.
  ~BlockThreads();

  // Runs the last worker here, waits for the others that have started, then
  // throws again the first failure of any of them.
  void finish();

 private:
  struct Shared;
  // Waits for the workers that have started, lets none start any more and
  // joins the threads of its own pool.
  void end() noexcept;

  std::shared_ptr<Shared> shared_;
  std::unique_ptr<WorkerPool> own_pool_;  // when not given one
};

// All `threads` workers at once (all but this one handed to `pool`, or to
// threads of their own), until every block is taken; the first failure is
// thrown again here.
void run_blocks(int32_t threads, int32_t blocks, WorkerPool* pool, BlockThreads::Worker worker);

}  // namespace vetra
