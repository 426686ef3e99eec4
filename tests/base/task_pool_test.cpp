/*
 * Drives a pool of worker threads through its cycle of beginBatch, submit and wait. A job is a
 * function and a bare pointer, so what it points to has to stay in place until wait returns. While
 * a batch is active, jobs are left to the workers until wait; without workers or outside a batch,
 * submit runs them at once on the calling thread. Calling init again changes the number of
 * workers.
 */
#include "base/task_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/base_settings.h"

namespace {

void countRun(void* arg) { static_cast<std::atomic<int32_t>*>(arg)->fetch_add(1); }

// The counter is atomic because workers update it. That also makes a slot impossible to copy or
// move, so vectors get their full size when created.
struct Slot {
  std::atomic<int32_t> runs{0};
};
void markSlot(void* arg) { static_cast<Slot*>(arg)->runs.fetch_add(1); }

// The pool receives the address of each slot, so the vector must not change until wait returns.
void runBatch(TaskPool& pool, std::vector<Slot>& slots) {
  pool.beginBatch();
  for (Slot& s : slots) pool.submit(&markSlot, &s);
  pool.wait();
}

TEST(TaskPool, WorkersRunEveryJobExactlyOnce) {
  TaskPool pool;
  pool.init(3, 0);
  ASSERT_EQ(pool.workerCount(), 3u);
  for (int batch = 0; batch < 5; ++batch) {
    std::vector<Slot> slots(1000);
    runBatch(pool, slots);
    EXPECT_FALSE(pool.batchActive());
    for (size_t i = 0; i < slots.size(); ++i) ASSERT_EQ(slots[i].runs.load(), 1) << batch << "/" << i;
  }
}

TEST(TaskPool, BatchLargerThanTheReservedCapacity) {
  TaskPool pool;
  pool.init(3, 0);
  std::vector<Slot> slots(25000);
  runBatch(pool, slots);
  for (size_t i = 0; i < slots.size(); ++i) ASSERT_EQ(slots[i].runs.load(), 1) << i;
  // The pool is reusable afterwards.
  std::vector<Slot> again(3);
  runBatch(pool, again);
  for (Slot& s : again) EXPECT_EQ(s.runs.load(), 1);
}

TEST(TaskPool, WithoutWorkersJobsRunInlineAtSubmit) {
  TaskPool pool;
  pool.init(0, 0);
  pool.beginBatch();
  // With no workers beginBatch opens no batch, which is what makes submit run the job itself.
  EXPECT_FALSE(pool.batchActive());
  std::atomic<int32_t> runs{0};
  pool.submit(&countRun, &runs);
  EXPECT_EQ(runs.load(), 1);  // before wait
  pool.submit(&countRun, &runs);
  pool.wait();
  EXPECT_EQ(runs.load(), 2);

  // Outside a batch, with or without workers, submit also runs at once.
  TaskPool workers;
  workers.init(2, 0);
  workers.submit(&countRun, &runs);
  EXPECT_EQ(runs.load(), 3);
  // wait outside a batch returns at once.
  workers.wait();
  EXPECT_FALSE(workers.batchActive());
}

TEST(TaskPool, InitStopsSurplusWorkersNewestFirstAndNegativeMeansNone) {
  TaskPool pool;
  pool.init(4, 0);
  auto before = pool.workerHandles();
  ASSERT_EQ(before.size(), 4u);
  pool.init(2, 4000);
  auto after = pool.workerHandles();
  ASSERT_EQ(after.size(), 2u);
  // The two oldest threads keep running under the same handles; they are not replaced by new ones.
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);

  // The remaining workers still serve batches.
  std::vector<Slot> slots(100);
  runBatch(pool, slots);
  for (Slot& s : slots) EXPECT_EQ(s.runs.load(), 1);

  pool.init(-3, 0);
  EXPECT_EQ(pool.workerCount(), 0u);
  pool.beginBatch();
  EXPECT_FALSE(pool.batchActive());
}

struct NameProbe {
  std::atomic<bool> done{false};
  char name[32] = {};
};
void readThreadName(void* arg) {
  auto* probe = static_cast<NameProbe*>(arg);
  pthread_getname_np(pthread_self(), probe->name, sizeof probe->name);
  // Set after the name is stored, so the waiting thread finds it complete once it sees the flag.
  probe->done.store(true);
}

TEST(TaskPool, WorkersAreNamed) {
  TaskPool pool;
  pool.init(1, 0);
  NameProbe probe;
  pool.beginBatch();
  pool.submit(&readThreadName, &probe);
  // Leave the job to the worker: the main thread does not take jobs before
  // wait().
  while (!probe.done.load()) std::this_thread::yield();
  pool.wait();
  EXPECT_STREQ(probe.name, "Async Task Thre");  // the system keeps 15 bytes
}

struct Shared {
  TaskPool* pool;
  std::vector<int32_t> values;
};
struct AppendJob {
  Shared* shared;
  int32_t value;
};
// The lock is needed while a batch is active, since several workers may append at once. Outside a
// batch the job runs inside submit on the calling thread.
void appendUnderLock(void* arg) {
  auto* job = static_cast<AppendJob*>(arg);
  TaskPool& pool = *job->shared->pool;
  if (pool.batchActive()) {
    std::lock_guard<SpinCountLock> guard(pool.lock());
    job->shared->values.push_back(job->value);
  } else {
    job->shared->values.push_back(job->value);
  }
}

TEST(TaskPool, JobsShareDataThroughThePoolLock) {
  TaskPool pool;
  pool.init(3, 100);
  Shared shared{&pool, {}};
  std::vector<AppendJob> jobs;
  for (int32_t i = 0; i < 2000; ++i) jobs.push_back({&shared, i});
  // The job list is complete by now. Growing it after the first submit could move the entries
  // whose addresses the pool holds.
  pool.beginBatch();
  for (AppendJob& j : jobs) pool.submit(&appendUnderLock, &j);
  pool.wait();
  ASSERT_EQ(shared.values.size(), 2000u);
  // Workers append in no fixed order, so the check is for presence. Together with the count of
  // 2000 it also rules out duplicates.
  std::vector<bool> seen(2000, false);
  for (int32_t v : shared.values) seen[static_cast<size_t>(v)] = true;
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << i;
}

TEST(TaskPool, GlobalPoolStartsWithoutWorkersAndTakesItsCountFromTheSettings) {
  EXPECT_EQ(gTaskPool.workerCount(), 0u);
  // init without arguments takes the number of workers from this setting, so it has to be set
  // first.
  iNumTaskThreads = 2;
  gTaskPool.init();
  EXPECT_EQ(gTaskPool.workerCount(), 2u);
  std::vector<Slot> slots(50);
  runBatch(gTaskPool, slots);
  for (Slot& s : slots) EXPECT_EQ(s.runs.load(), 1);
}

}  // namespace
