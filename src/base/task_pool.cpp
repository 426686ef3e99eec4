#include "base/task_pool.h"

#include <system_error>

#include "platform/process.h"
#include "settings/config.h"

TaskPool gTaskPool;

void SpinCountLock::lock() {
  for (int32_t i = spinCount_.load(std::memory_order_relaxed); i > 0; --i) {
    if (mutex_.try_lock()) return;
  }
  mutex_.lock();
}

TaskPool::TaskPool() {
  jobFuncs_.reserve(kReservedJobs);
  jobArgs_.reserve(kReservedJobs);
}

TaskPool::~TaskPool() {
  while (!workers_.empty()) stopLastWorker();
}

void TaskPool::init(int32_t numThreads, int32_t spinCount) {
  lock_.setSpinCount(spinCount);
  size_t wanted = numThreads > 0 ? static_cast<size_t>(numThreads) : 0;
  while (workers_.size() > wanted) stopLastWorker();
  while (workers_.size() < wanted) {
    auto* worker = new Worker;
    try {
      worker->thread = std::thread(&TaskPool::workerMain, this, worker);
    } catch (const std::system_error&) {
      // No more threads: keep the workers that did start.
      delete worker;
      break;
    }
    workers_.push_back(worker);
  }
}

void TaskPool::init() { init(iNumTaskThreads, iTaskCriticalSectionSpinCount); }

void TaskPool::stopLastWorker() {
  Worker* worker = workers_.back();
  workers_.pop_back();
  {
    std::lock_guard<std::mutex> guard(queueMutex_);
    worker->stop = true;
  }
  queueSignal_.notify_all();
  worker->thread.join();
  delete worker;
}

std::vector<std::thread::native_handle_type> TaskPool::workerHandles() {
  std::vector<std::thread::native_handle_type> handles;
  for (Worker* w : workers_) handles.push_back(w->thread.native_handle());
  return handles;
}

void TaskPool::beginBatch() {
  submittedCount_ = 0;
  {
    std::lock_guard<std::mutex> guard(queueMutex_);
    nextJobIndex_ = 0;
  }
  doneCount_.store(0);
  batchActive_ = !workers_.empty();
}

void TaskPool::submit(JobFunc func, void* arg) {
  if (!batchActive_) {
    func(arg);
    doneCount_.fetch_add(1);
    ++submittedCount_;
    return;
  }
  {
    std::lock_guard<std::mutex> guard(queueMutex_);
    jobFuncs_.push_back(func);
    jobArgs_.push_back(arg);
    ++queuedCount_;
  }
  queueSignal_.notify_one();
  ++submittedCount_;
}

bool TaskPool::takeJob(JobFunc& func, void*& arg) {
  std::lock_guard<std::mutex> guard(queueMutex_);
  if (queuedCount_ == 0) return false;
  --queuedCount_;
  size_t i = static_cast<size_t>(nextJobIndex_++);
  func = jobFuncs_[i];
  arg = jobArgs_[i];
  return true;
}

void TaskPool::runJob(JobFunc func, void* arg) {
  func(arg);
  doneCount_.fetch_add(1);
}

void TaskPool::workerMain(Worker* self) {
  platform::setCurrentThreadName("Async Task Thread");
  for (;;) {
    JobFunc func;
    void* arg;
    {
      std::unique_lock<std::mutex> guard(queueMutex_);
      queueSignal_.wait(guard, [&] { return self->stop || queuedCount_ > 0; });
      if (self->stop) return;
      --queuedCount_;
      size_t i = static_cast<size_t>(nextJobIndex_++);
      func = jobFuncs_[i];
      arg = jobArgs_[i];
    }
    runJob(func, arg);
  }
}

void TaskPool::wait() {
  JobFunc func;
  void* arg;
  while (takeJob(func, arg)) runJob(func, arg);
  // The remaining jobs are running on workers: spin until they are done so
  // the main thread resumes the moment the last one finishes.
  for (uint32_t spins = 0; doneCount_.load() < submittedCount_; ++spins) {
    if ((spins & 1023) == 1023) std::this_thread::yield();
  }
  {
    std::lock_guard<std::mutex> guard(queueMutex_);
    jobFuncs_.clear();
    jobArgs_.clear();
  }
  batchActive_ = false;
}
