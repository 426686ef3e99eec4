// A fixed set of worker threads ("Async Task Thread") that run short jobs in
// parallel with the main thread, one batch at a time. The main thread opens
// a batch, submits jobs and waits; while it waits it runs queued jobs
// itself, so a batch also completes without workers. Outside a batch (or
// with no workers) a submitted job runs at once on the calling thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// A mutex that spins a configurable number of times before it blocks.
class SpinCountLock {
 public:
  void lock();
  void unlock() { mutex_.unlock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void setSpinCount(int32_t count) { spinCount_.store(count, std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::atomic<int32_t> spinCount_{0};
};

class TaskPool {
 public:
  using JobFunc = void (*)(void*);

  // The job arrays are reserved so that per-frame batches do not allocate.
  static constexpr size_t kReservedJobs = 10000;

  TaskPool();
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Sets the lock's spin count and starts or stops workers until there are
  // numThreads of them (a negative count counts as 0); surplus workers stop
  // from the most recently started. Not to be called during a batch.
  void init(int32_t numThreads, int32_t spinCount);
  // The same with iNumTaskThreads and iTaskCriticalSectionSpinCount.
  void init();

  // Opens a batch: jobs are queued for the workers when there are any.
  void beginBatch();
  void submit(JobFunc func, void* arg);
  // Runs queued jobs on the calling thread, then waits for the workers'
  // jobs to finish, and closes the batch.
  void wait();

  // Jobs that touch shared data take this lock while a batch is active.
  SpinCountLock& lock() { return lock_; }
  bool batchActive() const { return batchActive_; }
  size_t workerCount() const { return workers_.size(); }
  // The workers' native thread handles, oldest first.
  std::vector<std::thread::native_handle_type> workerHandles();

 private:
  struct Worker {
    std::thread thread;
    bool stop = false;  // guarded by queueMutex_
  };

  void workerMain(Worker* self);
  // Takes one queued job, or returns false when none is queued.
  bool takeJob(JobFunc& func, void*& arg);
  void runJob(JobFunc func, void* arg);
  void stopLastWorker();

  std::vector<Worker*> workers_;
  // The queue: jobFuncs_[i] goes with jobArgs_[i]. Both arrays and
  // queuedCount_ (the semaphore: one count per job not yet taken) are only
  // touched under queueMutex_, so a batch may grow past the reserved size.
  std::vector<JobFunc> jobFuncs_;
  std::vector<void*> jobArgs_;
  std::mutex queueMutex_;
  std::condition_variable queueSignal_;
  int64_t queuedCount_ = 0;
  int32_t nextJobIndex_ = 0;

  SpinCountLock lock_;
  int32_t submittedCount_ = 0;  // main thread only
  std::atomic<int32_t> doneCount_{0};
  bool batchActive_ = false;  // main thread only
};

extern TaskPool gTaskPool;
