#include "base/task_pool.h"

#include <algorithm>
#include <system_error>

#include "base/base_settings.h"
#include "platform/process.h"

TaskPool gTaskPool;

void SpinCountLock::lock() {
  for (int32_t i = spinCount_.load(std::memory_order_relaxed); i > 0; --i) {
    if (mutex_.try_lock()) return;
  }
  mutex_.lock();
}

TaskPool::TaskPool() : jobs_(std::make_unique<Job[]>(kReservedJobs)), jobCapacity_(kReservedJobs) {}

TaskPool::~TaskPool() { stopWorkersFrom(0); }

void TaskPool::init() { init(iNumTaskThreads, iTaskCriticalSectionSpinCount); }

void TaskPool::init(int32_t numThreads, int32_t spinCount) {
  lock_.setSpinCount(spinCount);
  size_t wanted = numThreads > 0 ? static_cast<size_t>(numThreads) : 0;
  if (workers_.size() > wanted) stopWorkersFrom(wanted);
  while (workers_.size() < wanted) {
    auto worker = std::make_unique<Worker>();
    worker->index = workers_.size();
    try {
      worker->thread = std::thread(&TaskPool::workerMain, this, worker.get());
    } catch (const std::system_error&) {
      break;  // no more threads: keep the workers that did start
    }
    workers_.push_back(std::move(worker));
  }
}

void TaskPool::stopWorkersFrom(size_t keep) {
  if (workers_.size() <= keep) return;
  keepWorkers_.store(keep);
  {
    std::lock_guard<std::mutex> guard(stopMutex_);
    stopping_.store(true);
  }
  semaphore_.release(static_cast<std::ptrdiff_t>(workers_.size() - keep));
  // Newest first.
  while (workers_.size() > keep) {
    workers_.back()->thread.join();
    workers_.pop_back();
  }
  {
    std::lock_guard<std::mutex> guard(stopMutex_);
    stopping_.store(false);
    ++stopRound_;
  }
  stopDone_.notify_all();
}

std::vector<std::thread::native_handle_type> TaskPool::workerHandles() const {
  std::vector<std::thread::native_handle_type> handles;
  for (const auto& w : workers_) handles.push_back(const_cast<std::thread&>(w->thread).native_handle());
  return handles;
}

void TaskPool::beginBatch() {
  submittedCount_ = 0;
  jobCount_ = 0;
  nextJobIndex_.store(0);
  doneCount_.store(0);
  batchActive_ = !workers_.empty();
}

void TaskPool::drain() {
  // Only while a queued job is unclaimed: a try_acquire that finds no count
  // yields the processor several times before it gives up, which an idle
  // server's every frame (a send pass with nobody to send to) would pay.
  while (nextJobIndex_.load() < jobCount_ && semaphore_.try_acquire()) runNextJob();
  // The remaining jobs run on workers: spin, so the main thread resumes the
  // moment the last one finishes.
  for (uint32_t spins = 0; doneCount_.load() < submittedCount_; ++spins) {
    if ((spins & 1023) == 1023) std::this_thread::yield();
  }
}

void TaskPool::submit(JobFunc func, void* arg) {
  if (!batchActive_) {
    func(arg);
    doneCount_.fetch_add(1);
    ++submittedCount_;
    return;
  }
  if (jobCount_ == jobCapacity_) {
    // A batch larger than the array: finish what is queued so that no worker
    // reads the array, then move it to a larger one.
    drain();
    int32_t capacity = jobCapacity_ * 2;
    auto larger = std::make_unique<Job[]>(static_cast<size_t>(capacity));
    std::copy(jobs_.get(), jobs_.get() + jobCount_, larger.get());
    jobs_ = std::move(larger);
    jobCapacity_ = capacity;
  }
  jobs_[static_cast<size_t>(jobCount_++)] = Job{func, arg};
  ++submittedCount_;
  semaphore_.release();
}

void TaskPool::runNextJob() {
  int32_t i = nextJobIndex_.fetch_add(1);
  const Job job = jobs_[static_cast<size_t>(i)];
  job.func(job.arg);
  doneCount_.fetch_add(1);
}

void TaskPool::workerMain(Worker* self) {
  platform::setCurrentThreadName("Async Task Thread");
  for (;;) {
    semaphore_.acquire();
    if (stopping_.load()) {
      if (self->index >= keepWorkers_.load()) return;
      // The count was meant for a worker that stops: hand it on and stay
      // out of the way until the stop is over.
      semaphore_.release();
      // Wait for the end of this stop round, not for stopping_ to read false:
      // a next round may already have begun when this worker wakes.
      std::unique_lock<std::mutex> guard(stopMutex_);
      if (!stopping_.load()) continue;
      uint64_t round = stopRound_;
      stopDone_.wait(guard, [this, round] { return stopRound_ != round; });
      continue;
    }
    runNextJob();
  }
}

void TaskPool::wait() {
  drain();
  jobCount_ = 0;
  batchActive_ = false;
}
