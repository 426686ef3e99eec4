// A fixed set of worker threads ("Async Task Thread") that run short jobs in
// parallel with the main thread, one batch at a time. The main thread opens
// a batch, submits jobs and waits; while it waits it runs queued jobs
// itself, so a batch also completes without workers. Outside a batch (or
// with no workers) a submitted job runs at once on the calling thread.
#pragma once

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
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

  // The job array's first capacity, so that per-frame batches do not
  // allocate.
  static constexpr int32_t kReservedJobs = 10000;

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
  // Runs queued jobs on the calling thread, then spins until the workers'
  // jobs have finished, and closes the batch.
  void wait();

  // Jobs that touch shared data take this lock while a batch is active.
  SpinCountLock& lock() { return lock_; }
  bool batchActive() const { return batchActive_; }
  size_t workerCount() const { return workers_.size(); }
  // The workers' native thread handles, oldest first.
  std::vector<std::thread::native_handle_type> workerHandles() const;

 private:
  struct Job {
    JobFunc func;
    void* arg;
  };
  struct Worker {
    std::thread thread;
    size_t index = 0;
  };

  void workerMain(Worker* self);
  // Runs job nextJobIndex_++ (its semaphore count already taken).
  void runNextJob();
  // Runs what is queued and waits until every submitted job has finished.
  void drain();
  void stopWorkersFrom(size_t keep);

  std::vector<std::unique_ptr<Worker>> workers_;

  // The queue. Only the main thread writes jobs_ and jobCapacity_; workers
  // read an entry after taking its semaphore count. The array is replaced
  // only when every submitted job has finished, so no worker is reading it.
  std::unique_ptr<Job[]> jobs_;
  int32_t jobCapacity_ = 0;
  int32_t jobCount_ = 0;
  std::counting_semaphore<INT_MAX> semaphore_{0};  // one count per queued job
  std::atomic<int32_t> nextJobIndex_{0};
  std::atomic<int32_t> doneCount_{0};
  int32_t submittedCount_ = 0;  // main thread only
  bool batchActive_ = false;    // main thread only

  SpinCountLock lock_;

  // Stopping workers: while stopping_ is set, a count of the semaphore is a
  // request to stop. A worker at or above keepWorkers_ stops; any other gives
  // the count back and parks until the stop is over.
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> keepWorkers_{0};
  std::mutex stopMutex_;
  std::condition_variable stopDone_;
  uint64_t stopRound_ = 0;  // guarded by stopMutex_; counts finished stops
};

extern TaskPool gTaskPool;
