#include "common/block_threads.h"

#include <system_error>
#include <utility>

namespace vetra {

BlockThreads::BlockThreads(int32_t threads, int32_t blocks, Worker worker)
    : queue_(blocks), worker_(std::move(worker)) {
  for (int32_t t = 1; t < threads; ++t) {
    try {
      helpers_.emplace_back([this] { run_worker(); });
    } catch (const std::system_error&) {
      break;  // no more threads: the others take their blocks
    }
  }
}

BlockThreads::~BlockThreads() {
  queue_.close();
  join();
}

void BlockThreads::run_worker() noexcept {
  try {
    worker_(queue_);
  } catch (...) {
    queue_.close();
    const std::lock_guard<std::mutex> hold(failure_lock_);
    if (!failure_) failure_ = std::current_exception();
  }
}

void BlockThreads::join() noexcept {
  for (std::thread& helper : helpers_)
    if (helper.joinable()) helper.join();
  helpers_.clear();
}

void BlockThreads::finish() {
  run_worker();
  join();
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void run_blocks(int32_t threads, int32_t blocks, BlockThreads::Worker worker) {
  BlockThreads(threads, blocks, std::move(worker)).finish();
}

}  // namespace vetra
