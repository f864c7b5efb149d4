#include "common/block_threads.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

namespace vetra {

namespace {

// How long a helper waits for a job before it ends: long enough that the
// phases of a run that follow one another find it there, short enough that
// one that no phase needs any more ends while the run does other work,
// not all at once as the run ends.
constexpr auto kIdleEnd = std::chrono::milliseconds(1);

}  // namespace

WorkerPool::WorkerPool(int32_t helpers) : WorkerPool(helpers, kIdleEnd) {}

WorkerPool::WorkerPool(int32_t helpers, std::chrono::milliseconds idle_end)
    : helpers_(std::max(helpers, 0)), idle_end_(idle_end) {
  threads_.reserve(static_cast<size_t>(helpers_));
}

WorkerPool::~WorkerPool() {
  std::deque<Job> dropped;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    ending_ = true;
    dropped.swap(jobs_);
  }
  handed_.notify_all();
  // No thread starts any more: threads_ stays as it is.
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
}

void WorkerPool::submit(Job job) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    jobs_.push_back(std::move(job));
    // A thread waiting for a job takes it; else one is started, if it may be.
    if (jobs_.size() > static_cast<size_t>(free_) && can_start_ && live_ < helpers_) {
      size_t slot = threads_.size();
      if (!ended_.empty()) {
        // The new thread takes the place of one that has ended, once that
        // one is gone altogether.
        slot = ended_.back();
        ended_.pop_back();
        threads_[slot].join();
      }
      try {
        std::thread thread([this, slot] { serve(slot); });
        if (slot == threads_.size())
          threads_.push_back(std::move(thread));  // within the room reserved
        else
          threads_[slot] = std::move(thread);
        ++live_;
        ++free_;
      } catch (const std::system_error&) {
        can_start_ = false;  // no more threads: those there are take the jobs
      }
    }
  }
  handed_.notify_one();
}

void WorkerPool::serve(size_t slot) noexcept {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(lock_);
      const auto handed = [this] { return ending_ || !jobs_.empty(); };
      if (!handed_.wait_for(hold, idle_end_, handed) || jobs_.empty()) {
        --free_;
        --live_;
        ended_.push_back(slot);
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
      --free_;
    }
    job();
    job = nullptr;  // what it holds is let go before the next is waited for
    const std::lock_guard<std::mutex> hold(lock_);
    ++free_;
  }
}

// The queue, the worker and how the workers stand, held by every job handed
// to the pool: a job that starts after its BlockThreads has ended finds it
// closed and does nothing.
struct BlockThreads::Shared {
  Shared(int32_t blocks, Worker worker) : queue(blocks), worker(std::move(worker)) {}

  // A worker of the pool, unless there is nothing left for it to do.
  void run_helper() noexcept {
    {
      const std::lock_guard<std::mutex> hold(lock);
      if (closed || queue.drained()) return;
      ++running;
    }
    run_worker();
    const std::lock_guard<std::mutex> hold(lock);
    if (--running == 0) ended.notify_all();
  }

  void run_worker() noexcept {
    try {
      worker(queue);
    } catch (...) {
      queue.close();
      const std::lock_guard<std::mutex> hold(lock);
      if (!failure) failure = std::current_exception();
    }
  }

  // No worker starts any more; waits for those that have.
  void close() noexcept {
    std::unique_lock<std::mutex> hold(lock);
    closed = true;
    ended.wait(hold, [this] { return running == 0; });
  }

  BlockQueue queue;
  Worker worker;  // cleared once every worker has ended
  std::mutex lock;
  std::condition_variable ended;
  int32_t running = 0;         // guarded by lock
  bool closed = false;         // guarded by lock
  std::exception_ptr failure;  // guarded by lock
};

BlockThreads::BlockThreads(int32_t threads, int32_t blocks, WorkerPool* pool, Worker worker)
    : shared_(std::make_shared<Shared>(blocks, std::move(worker))) {
  int32_t helpers = std::max(threads, 1) - 1;
  if (helpers == 0) return;
  try {
    if (pool == nullptr) {
      own_pool_ = std::make_unique<WorkerPool>(helpers);
      pool = own_pool_.get();
    }
    helpers = std::min(helpers, pool->helpers());
    for (int32_t k = 0; k < helpers; ++k)
      pool->submit([shared = shared_] { shared->run_helper(); });
  } catch (...) {
    shared_->queue.close();
    end();
    throw;
  }
}

BlockThreads::~BlockThreads() {
  shared_->queue.close();
  end();
}

void BlockThreads::end() noexcept {
  shared_->close();
  shared_->worker = nullptr;
  own_pool_.reset();
}

void BlockThreads::finish() {
  if (shared_->worker) shared_->run_worker();
  end();
  if (shared_->failure) std::rethrow_exception(std::exchange(shared_->failure, nullptr));
}

void run_blocks(int32_t threads, int32_t blocks, WorkerPool* pool, BlockThreads::Worker worker) {
  BlockThreads(threads, blocks, pool, std::move(worker)).finish();
}

}  // namespace vetra
