// The process's operator new and the script memory account: every form of
// operator new is this program's own, a block made while a script runs is
// charged at what the heap itself says it holds and given back when it is
// freed (on any thread, in any scope), the host's blocks are not charged,
// and past the budget a script's allocation is refused (std::bad_alloc,
// null from the nothrow and C forms) while the host's own steps never are.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/large_memory.h"
#include "platform/script_memory.h"
#include "support/allocator_figure.h"
#include "support/file_bytes.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;

// A block of operator new that the compiler may not leave out (it may drop
// an allocation nothing reads).
char* volatile gScriptMemoryTestSink = nullptr;
[[gnu::noinline]] char* newBytes(size_t bytes) {
  char* block = new char[bytes];
  gScriptMemoryTestSink = block;
  return block;
}

class ScriptMemoryAllocatorTest : public ::testing::Test {
 protected:
  void TearDown() override {
    refuseScriptAllocationAt(0);
    setScriptMemoryBudget(kScriptMemoryBudget);
    setHostMemoryReserve(kHostMemoryReserve);
  }

  // The budget: what is counted now and room bytes more besides the
  // reserve.
  static void leaveRoom(size_t room) {
    settleScriptMemoryCredit();
    setScriptMemoryBudget(scriptMemoryInUse() + kHostMemoryReserve + room);
  }

  // The account's count for exactly what this thread made.
  static size_t counted() {
    settleScriptMemoryCredit();
    return scriptMemoryInUse();
  }
};

// The heap's own size of a block of operator new: its header and the
// allocator's word in front of the block it took.
size_t heapSizeOf(const void* block, size_t offset = 16) {
  return malloc_usable_size(const_cast<char*>(static_cast<const char*>(block) - offset)) + sizeof(size_t);
}

// Every form of operator new and delete is this program's: inside a
// script's scope each block is charged at the heap's own size of it, and
// each delete gives exactly that back.
TEST_F(ScriptMemoryAllocatorTest, EveryFormOfOperatorNewIsTheProgramsAndCharged) {
  struct alignas(64) Wide {
    char bytes[64];
  };
  struct Sized {
    char bytes[200];
  };
  const struct {
    const char* name;
    void* (*make)();
    void (*drop)(void*);
    size_t offset;
  } forms[] = {
      {"new", [] { return static_cast<void*>(new char(1)); }, [](void* p) { delete static_cast<char*>(p); }, 16},
      {"new[]", [] { return static_cast<void*>(new char[1000]); }, [](void* p) { delete[] static_cast<char*>(p); },
       16},
      {"sized delete", [] { return static_cast<void*>(new Sized); }, [](void* p) { delete static_cast<Sized*>(p); },
       16},
      {"nothrow new", [] { return static_cast<void*>(new (std::nothrow) char[3000]); },
       [](void* p) { operator delete[](p, std::nothrow); }, 16},
      {"aligned new", [] { return static_cast<void*>(new Wide); }, [](void* p) { delete static_cast<Wide*>(p); }, 64},
      {"aligned new[]", [] { return static_cast<void*>(new Wide[7]); }, [](void* p) { delete[] static_cast<Wide*>(p); },
       64},
      {"aligned nothrow new",
       [] { return operator new(5000, std::align_val_t{256}, std::nothrow); },
       [](void* p) { operator delete(p, std::align_val_t{256}, std::nothrow); }, 256},
      {"accountedMalloc", [] { return accountedMalloc(12345); }, [](void* p) { accountedFree(p); }, 16},
      {"accountedCalloc", [] { return accountedCalloc(100, 33); }, [](void* p) { accountedFree(p); }, 16},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    const size_t before = counted();
    void* block = nullptr;
    {
      const ScriptMemoryScope script;
      block = form.make();
    }
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(chargedBlockBytes(block), heapSizeOf(block, form.offset));
    EXPECT_EQ(counted() - before, heapSizeOf(block, form.offset));
    form.drop(block);
    EXPECT_EQ(counted(), before);
  }
}

// The host's blocks (outside every scope, or in an uncharged one inside a
// script's) carry the header but no charge.
TEST_F(ScriptMemoryAllocatorTest, TheHostsBlocksAreNotCharged) {
  const size_t before = counted();
  std::vector<char*> blocks;
  blocks.push_back(new char[4096]);
  {
    const ScriptMemoryScope script;
    const UnchargedMemoryScope host;
    blocks.push_back(new char[4096]);
  }
  EXPECT_EQ(counted(), before);
  for (char* block : blocks) {
    EXPECT_EQ(chargedBlockBytes(block), 0u);
    delete[] block;
  }
  EXPECT_EQ(counted(), before);
}

// A block charged in a script's scope and freed by the host outside it, on
// another thread, gives its charge back; so does one grown with
// accountedRealloc outside the scope.
TEST_F(ScriptMemoryAllocatorTest, ABlockGivesItsChargeBackWhoeverFreesIt) {
  std::vector<std::string*> texts;
  texts.reserve(100);
  const size_t before = counted();
  char* grown = nullptr;
  {
    const ScriptMemoryScope script;
    for (int i = 0; i < 100; ++i) texts.push_back(new std::string(10000, 't'));
    grown = static_cast<char*>(accountedMalloc(100));
  }
  EXPECT_GE(counted() - before, 100u * 10000u);
  grown = static_cast<char*>(accountedRealloc(grown, 2 * kMiB));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(chargedBlockBytes(grown), heapSizeOf(grown));
  std::thread([&] {
    for (std::string* text : texts) delete text;
    accountedFree(grown);
  }).join();
  EXPECT_EQ(counted(), before);
}

// A thread that ran a script gives its credit back when it ends: nothing
// it drew stays counted, whether it freed its blocks itself or handed them
// all to another thread (a lane's results) and freed nothing.
TEST_F(ScriptMemoryAllocatorTest, AThreadsCreditGoesBackWhenItEnds) {
  for (const bool handsThemOver : {false, true}) {
    SCOPED_TRACE(handsThemOver ? "hands its blocks over" : "frees its blocks");
    const size_t before = counted();
    std::vector<char*> blocks;
    blocks.reserve(1000);
    size_t made = 0;
    std::thread([&] {
      const ScriptMemoryScope script;
      for (int i = 0; i < 1000; ++i) blocks.push_back(newBytes(100));
      for (const char* block : blocks) made += heapSizeOf(block);
      if (!handsThemOver) {
        for (char* block : blocks) delete[] block;
        blocks.clear();
        made = 0;
      }
    }).join();
    EXPECT_EQ(counted(), before + made);
    for (char* block : blocks) delete[] block;
    EXPECT_EQ(counted(), before);
  }
}

// Threads that run scripts (a lane's thread is in a script's scope for its
// whole life) and only free blocks another thread charged, or draw near a
// full budget where no whole step of credit is left: whatever credit their
// frees leave them goes back when they end. Checked against the heap's own
// figure: both the account and the heap are back where they began.
TEST_F(ScriptMemoryAllocatorTest, ThreadsThatOnlyFreeWhatAnotherChargedGiveEverythingBack) {
  const struct Row {
    const char* name;
    size_t room;       // 0: the whole budget
    size_t ownBlocks;  // blocks each thread makes and frees itself
  } rows[] = {
      {"frees only", 0, 0},
      {"frees only near a full budget", kMemoryCreditStep / 2, 0},
      {"draws near a full budget", kMemoryCreditStep / 2, 20},
      {"draws and frees", 0, 20},
  };
  constexpr size_t kThreads = 200;
  constexpr size_t kBlocksPerThread = 3;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<char*> blocks;
    blocks.reserve(kThreads * kBlocksPerThread);
    // The main thread's charged blocks (a linda's queued texts): made
    // before the budget is cut, so that they fit.
    {
      const ScriptMemoryScope script;
      for (size_t i = 0; i < kThreads * kBlocksPerThread; ++i) blocks.push_back(newBytes(20000 + i));
    }
    size_t freed = 0;
    for (const char* block : blocks) freed += heapSizeOf(block);
    const AccountAndHeap before = accountAndHeapNow();
    for (size_t k = 0; k < kThreads; ++k) {
      // Near a full budget: less than a step of credit left for each.
      if (row.room != 0) leaveRoom(row.room);
      std::thread([&, k] {
        const ScriptMemoryScope script;
        for (size_t i = 0; i < row.ownBlocks; ++i) delete[] newBytes(100 + i);
        for (size_t i = 0; i < kBlocksPerThread; ++i) delete[] blocks[k * kBlocksPerThread + i];
      }).join();
    }
    const AccountAndHeap after = accountAndHeapNow();
    // The heap's size of a block may pass what it was charged by 16 bytes
    // (a free chunk a little larger given whole).
    EXPECT_LE(freed - (before.account - after.account), 16 * blocks.size());
    EXPECT_GE(freed, before.account - after.account);
    std::string why;
    EXPECT_TRUE(accountAgreesWithHeap(before, after, 64 * 1024, why)) << why;
    setScriptMemoryBudget(kScriptMemoryBudget);
  }
}

// A charged block of an alignment above 16 resized by the host outside
// every scope keeps its charge, at the heap's size of the new block, and
// gives it back when freed.
TEST_F(ScriptMemoryAllocatorTest, AnOverAlignedChargedBlockResizedByTheHostKeepsItsCharge) {
  const size_t before = counted();
  void* block = nullptr;
  {
    const ScriptMemoryScope script;
    block = accountedAlignedMalloc(1000, 64);
  }
  ASSERT_NE(block, nullptr);
  void* grown = accountedRealloc(block, 50000);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(grown) % 64, 0u);
  EXPECT_EQ(chargedBlockBytes(grown), heapSizeOf(grown, 64));
  EXPECT_EQ(counted() - before, heapSizeOf(grown, 64));
  accountedFree(grown);
  EXPECT_EQ(counted(), before);
}

// Past the budget less the reserve, a script's operator new throws
// std::bad_alloc, the nothrow forms and the C functions give null, and
// nothing stays counted; the host's own step reaches into the reserve and
// past the budget; an uncharged block is never refused.
TEST_F(ScriptMemoryAllocatorTest, PastTheBudgetAScriptsAllocationIsRefused) {
  leaveRoom(4 * kMiB);
  const size_t held = counted();
  {
    const ScriptMemoryScope script;
    EXPECT_THROW(delete[] newBytes(5 * kMiB), std::bad_alloc);
    EXPECT_EQ(new (std::nothrow) char[5 * kMiB], nullptr);
    EXPECT_EQ(operator new(5 * kMiB, std::align_val_t{64}, std::nothrow), nullptr);
    EXPECT_EQ(accountedMalloc(5 * kMiB), nullptr);
    EXPECT_EQ(accountedCalloc(5, kMiB), nullptr);
    EXPECT_EQ(scriptBlockResize(nullptr, 5 * kMiB), nullptr);
    EXPECT_EQ(counted(), held);
    char* fits = newBytes(3 * kMiB);
    EXPECT_THROW(delete[] newBytes(2 * kMiB), std::bad_alloc);
    {
      const HostMemoryScope host;
      char* past = newBytes(4 * kMiB);
      EXPECT_GT(counted(), scriptMemoryBudget());
      delete[] past;
      // The state's heap reaches the budget, not past it.
      void* state = scriptBlockResize(nullptr, kHostMemoryReserve / 2);
      EXPECT_NE(state, nullptr);
      scriptBlockResize(state, 0);
      EXPECT_EQ(scriptBlockResize(nullptr, 2 * kMiB), nullptr);
    }
    {
      const UnchargedMemoryScope host;
      char* uncharged = newBytes(8 * kMiB);
      delete[] uncharged;
    }
    delete[] fits;
  }
  EXPECT_EQ(counted(), held);
}

// A whole update is refused at once when the account has nothing left,
// before it changes anything; admitted, nothing inside it is refused.
TEST_F(ScriptMemoryAllocatorTest, AWholeUpdateIsRefusedAtOnceOrRunsWhole) {
  leaveRoom(kMiB);
  const size_t held = counted();
  const ScriptMemoryScope script;
  {
    const WholeUpdateScope update;
    char* page = newBytes(2 * kMiB);
    delete[] page;
  }
  char* filling = newBytes(kMiB - 16 * 1024);
  EXPECT_THROW(WholeUpdateScope(), std::bad_alloc);
  delete[] filling;
  EXPECT_EQ(counted(), held);
}

// While an exception unwinds the thread, a destructor's allocation is never
// refused: the unwinding ends where it is caught, not in std::terminate.
TEST_F(ScriptMemoryAllocatorTest, NothingIsRefusedWhileAnExceptionUnwinds) {
  struct AllocatesWhenDestroyed {
    ~AllocatesWhenDestroyed() {
      std::string copy(2 * kMiB, 'd');
      made = copy.size();
    }
    size_t made = 0;
  };
  leaveRoom(kMiB);
  const ScriptMemoryScope script;
  bool caught = false;
  try {
    AllocatesWhenDestroyed guard;
    delete[] newBytes(4 * kMiB);
  } catch (const std::bad_alloc&) {
    caught = true;
  }
  EXPECT_TRUE(caught);
}

// The test seam that refuses the count-th refusable block from now: the
// first, the third, and none after it fired.
TEST_F(ScriptMemoryAllocatorTest, TheRefusalSeamRefusesTheChosenBlock) {
  const ScriptMemoryScope script;
  refuseScriptAllocationAt(1);
  EXPECT_THROW(delete[] newBytes(4), std::bad_alloc);
  refuseScriptAllocationAt(3);
  char* a = newBytes(4);
  char* b = newBytes(4);
  EXPECT_THROW(delete[] newBytes(4), std::bad_alloc);
  char* c = newBytes(4);
  EXPECT_EQ(scriptAllocationRefusalCountdown(), 0u);
  delete[] a;
  delete[] b;
  delete[] c;
}

// A block mapped for 2 MB pages is charged as a block of the heap would be
// and given back when it is unmapped.
TEST_F(ScriptMemoryAllocatorTest, MappedBlocksAreChargedAndGivenBack) {
  const size_t before = counted();
  void* block = nullptr;
  {
    const ScriptMemoryScope script;
    block = platform::allocateLargeBlock(8 * kMiB, 64);
  }
  EXPECT_GE(counted() - before, 8 * kMiB);
  platform::freeLargeBlock(block, 8 * kMiB, 64);
  EXPECT_EQ(counted(), before);
  leaveRoom(4 * kMiB);
  const ScriptMemoryScope script;
  EXPECT_THROW(platform::allocateLargeBlock(8 * kMiB, 64), std::bad_alloc);
}

// The account's growth agrees with the heap's own figure over many blocks
// of many sizes, and both are back once the blocks go.
TEST_F(ScriptMemoryAllocatorTest, TheAccountAgreesWithTheHeap) {
  std::vector<char*> blocks;
  blocks.reserve(20040);
  const AccountAndHeap before = accountAndHeapNow();
  {
    const ScriptMemoryScope script;
    for (size_t i = 0; i < 20000; ++i) blocks.push_back(new char[1 + (i * 7919) % 3000]);
    for (size_t i = 0; i < 40; ++i) blocks.push_back(new char[kMiB + i * 4099]);
  }
  const AccountAndHeap made = accountAndHeapNow();
  std::string why;
  EXPECT_TRUE(accountAgreesWithHeap(before, made, 256 * 1024, why)) << why;
  EXPECT_GT(made.account - before.account, 40 * kMiB);
  for (char* block : blocks) delete[] block;
  const AccountAndHeap freed = accountAndHeapNow();
  EXPECT_EQ(freed.account, before.account);
  EXPECT_TRUE(accountAgreesWithHeap(before, freed, 256 * 1024, why)) << why;
}

// The scripts' heaps (a Lua state's, told each block's size by the
// runtime; SQLite's, which asks the heap) agree with the heap's own figure
// while blocks of many sizes are made, resized both ways and freed, and
// give every charge back.
TEST_F(ScriptMemoryAllocatorTest, TheScriptsHeapsAgreeWithTheHeap) {
  struct Heap {
    const char* name;
    void* (*resize)(void* block, size_t oldBytes, size_t bytes);
  };
  const Heap heaps[] = {
      {"a Lua state's", [](void* block, size_t oldBytes, size_t bytes) {
         return scriptStateBlockResize(block, oldBytes, bytes);
       }},
      {"SQLite's", [](void* block, size_t, size_t bytes) { return scriptBlockResize(block, bytes); }},
  };
  for (const Heap& heap : heaps) {
    SCOPED_TRACE(heap.name);
    std::vector<std::pair<void*, size_t>> blocks;
    blocks.reserve(20040);
    const AccountAndHeap before = accountAndHeapNow();
    for (size_t i = 0; i < 20000; ++i) {
      const size_t bytes = 1 + (i * 7919) % 3000;
      blocks.emplace_back(heap.resize(nullptr, 0, bytes), bytes);
    }
    for (size_t i = 0; i < 40; ++i) {
      const size_t bytes = kMiB + i * 4099;
      blocks.emplace_back(heap.resize(nullptr, 0, bytes), bytes);
    }
    for (auto& [block, bytes] : blocks) ASSERT_NE(block, nullptr);
    std::string why;
    const AccountAndHeap made = accountAndHeapNow();
    EXPECT_TRUE(accountAgreesWithHeap(before, made, 256 * 1024, why)) << why;
    EXPECT_GT(made.account - before.account, 40 * kMiB);
    // Every other block grown, the rest shrunk; every third freed.
    for (size_t i = 0; i < blocks.size(); ++i) {
      auto& [block, bytes] = blocks[i];
      const size_t resized = i % 2 == 0 ? bytes + 1 + (i * 31) % 5000 : 1 + bytes / 3;
      block = heap.resize(block, bytes, resized);
      ASSERT_NE(block, nullptr);
      bytes = resized;
    }
    for (size_t i = 0; i < blocks.size(); i += 3) {
      heap.resize(blocks[i].first, blocks[i].second, 0);
      blocks[i] = {nullptr, 0};
    }
    const AccountAndHeap resized = accountAndHeapNow();
    EXPECT_TRUE(accountAgreesWithHeap(before, resized, 256 * 1024, why)) << why;
    for (auto& [block, bytes] : blocks) {
      if (block != nullptr) heap.resize(block, bytes, 0);
    }
    const AccountAndHeap freed = accountAndHeapNow();
    EXPECT_EQ(freed.account, before.account);
    EXPECT_TRUE(accountAgreesWithHeap(before, freed, 256 * 1024, why)) << why;
  }
}

}  // namespace

// Holes of about 3 KB that the heap keeps: a thousand blocks of 3,000
// bytes are made, then each is shrunk in place to 16 bytes (the heap splits
// it and keeps the tail, which the next block pins; none of the next
// thousand fits in one). Adds the pins; false once a block is refused.
bool makeHoles(std::vector<void*>& pins, size_t batches) {
  std::vector<void*> batch;
  batch.reserve(1000);
  bool refused = false;
  for (size_t b = 0; b < batches && !refused; ++b) {
    batch.clear();
    for (size_t i = 0; i < 1000; ++i) {
      void* block = scriptStateBlockResize(nullptr, 0, 3000);
      if (block == nullptr) {
        refused = true;
        break;
      }
      static_cast<char*>(block)[2999] = 1;
      batch.push_back(block);
    }
    for (void* block : batch) pins.push_back(scriptStateBlockResize(block, 3000, 16));
  }
  return !refused;
}

namespace {

// A measure of the heap that takes a while, as one of a heap of many
// pieces does: the threads whose look falls meanwhile must wait for its
// answer.
[[maybe_unused]] void slowFootprintMeasure() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// The budget of the footprint tests: what is counted now and 64 MiB more
// for the scripts, less than the margin of freed pages.
[[maybe_unused]] void leaveFootprintRoom() {
  settleScriptMemoryCredit();
  setScriptMemoryBudget(scriptMemoryInUse() + kHostMemoryReserve + 64 * (size_t{1} << 20));
}

}  // namespace

// Freed memory whose pages the heap keeps makes the process hold far more
// than the account shows. Once that passes the margin and, with what the
// scripts hold, the budget, every way a script draws on the account is
// refused and says which rule refused it, whether one thread made the holes
// or many threads each drew less than the step between looks, or many at
// once while each measure takes a while; a refused script drawing again
// and again does not measure the heap each time; once the blocks are freed
// and the heap can give its pages back, scripts draw again.
TEST_F(ScriptMemoryAllocatorTest, FreedMemoryTheHeapCannotGiveBackStopsTheScripts) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators keep freed blocks on purpose; the watch is off under them";
#else
  const struct Row {
    const char* name;
    size_t threads;  // 0: this thread
    size_t batches;  // a thread's thousands of holes
    bool slowMeasures;
  } rows[] = {
      {"one thread", 0, 200, false},
      // 3 MB of holes a thread: each alone stays under the step.
      {"short threads", 200, 1, false},
      // Many threads at once, each on until refused: those whose look
      // falls while another measures wait for its answer.
      {"threads at once", 32, 100, false},
      {"threads at once, slow measures", 32, 100, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_FALSE(scriptMemoryRefusedForFootprint());
    leaveFootprintRoom();
    const uint64_t refusalsBefore = scriptMemoryFootprintRefusals();
    if (row.slowMeasures) setFootprintMeasureHookForTests(slowFootprintMeasure);
    std::vector<void*> pins;
    pins.reserve(200000);
    bool refused = false;
    if (row.threads == 0) {
      refused = !makeHoles(pins, row.batches);
    } else if (row.batches == 1) {
      for (size_t k = 0; k < row.threads && !refused; ++k) {
        std::thread([&] { refused = !makeHoles(pins, row.batches); }).join();
      }
    } else {
      std::vector<std::vector<void*>> theirs(row.threads);
      std::atomic<size_t> refusedThreads{0};
      std::vector<std::thread> threads;
      for (size_t k = 0; k < row.threads; ++k) {
        threads.emplace_back([&, k] {
          theirs[k].reserve(row.batches * 1000);
          if (!makeHoles(theirs[k], row.batches)) refusedThreads.fetch_add(1);
        });
      }
      for (std::thread& thread : threads) thread.join();
      for (const std::vector<void*>& made : theirs) pins.insert(pins.end(), made.begin(), made.end());
      refused = refusedThreads.load() > 0;
    }
    setFootprintMeasureHookForTests(nullptr);
    EXPECT_TRUE(refused) << "no refusal after " << pins.size() << " holes";
    EXPECT_TRUE(scriptMemoryRefusedForFootprint());
    // One thread stops at its refusal: one episode. Threads at once may
    // see a refusal lifted at a later look (their trims gave pages back)
    // and met again while they still run: at least one.
    if (row.threads == 0 || row.batches == 1) {
      EXPECT_EQ(scriptMemoryFootprintRefusals(), refusalsBefore + 1);
    } else {
      EXPECT_GE(scriptMemoryFootprintRefusals(), refusalsBefore + 1);
    }
    EXPECT_STREQ(scriptMemoryRefusalText(), kScriptMemoryFootprintRefusal);
    // Refused long before the holes reach twice the margin, though the
    // account holds only the pins.
    EXPECT_LT(pins.size() * 3000, 2 * kFreedHeldMargin) << pins.size();
    EXPECT_GT(pins.size() * 3000, kFreedHeldMargin / 2);

    // Each way a script draws is refused: a block of operator new, a
    // script heap's block, a charge by hand; the host's own steps are not.
    {
      const ScriptMemoryScope script;
      EXPECT_THROW(newBytes(kMemoryCreditStep * 4), std::bad_alloc);
      EXPECT_EQ(scriptStateBlockResize(nullptr, 0, kMemoryCreditStep * 4), nullptr);
      EXPECT_FALSE(chargeScriptMemory(kMemoryCreditStep * 4));
      const HostMemoryScope host;
      char* hosts = newBytes(kMemoryCreditStep * 4);
      EXPECT_NE(hosts, nullptr);
      delete[] hosts;
    }
    // Refused again and again for a while, the heap is measured at most
    // once each 50 ms (each measure walks the heap's free blocks).
    {
      const uint64_t measures = scriptMemoryFootprintMeasures();
      const auto began = std::chrono::steady_clock::now();
      size_t refusals = 0;
      while (std::chrono::steady_clock::now() - began < std::chrono::milliseconds(200)) {
        void* block = scriptStateBlockResize(nullptr, 0, kFootprintLookStep);
        if (block == nullptr) {
          ++refusals;
        } else {
          scriptStateBlockResize(block, kFootprintLookStep, 0);
        }
      }
      const auto spent = std::chrono::steady_clock::now() - began;
      EXPECT_GT(refusals, 20u);
      EXPECT_LE(scriptMemoryFootprintMeasures() - measures,
                static_cast<uint64_t>(spent / std::chrono::milliseconds(50)) + 1);
    }

    for (size_t i = 0; i < pins.size(); ++i) pins[i] = scriptStateBlockResize(pins[i], 16, 0);
    // The heap gives the pages back: a later look (a refusal stands 50 ms)
    // lets scripts draw again.
    bool drawsAgain = false;
    for (int tries = 0; tries < 500 && !drawsAgain; ++tries) {
      void* block = scriptStateBlockResize(nullptr, 0, kFootprintLookStep);
      if (block != nullptr) {
        drawsAgain = true;
        scriptStateBlockResize(block, kFootprintLookStep, 0);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    EXPECT_TRUE(drawsAgain);
    EXPECT_FALSE(scriptMemoryRefusedForFootprint());
    EXPECT_STREQ(scriptMemoryRefusalText(), kScriptMemoryRefusal);
    setScriptMemoryBudget(kScriptMemoryBudget);
  }
#endif
}

// Freed pages the heap keeps refuse nothing while they and what the
// scripts hold stay within the budget: a module's cache with every second
// entry evicted (its holes are the module's, and far inside its budget),
// and the host's own freed pages (a large module loaded and dropped) beside
// it. Nor are blocks mapped outside the heap, resident and in use, taken
// for freed pages, under a budget smaller than they are.
TEST_F(ScriptMemoryAllocatorTest, FreedPagesWithinTheBudgetAndTheHostsPagesRefuseNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators keep freed blocks on purpose; the watch is off under them";
#else
  ASSERT_FALSE(scriptMemoryRefusedForFootprint());
  const uint64_t refusalsBefore = scriptMemoryFootprintRefusals();
  // Draws past a look that measures, in a script's scope; false once one
  // is refused.
  const auto scriptDraws = [] {
    lookAtFootprintSoonForTests();
    const uint64_t measures = scriptMemoryFootprintMeasures();
    const ScriptMemoryScope script;
    bool drawn = true;
    for (int i = 0; i < 8 && drawn; ++i) {
      try {
        delete[] newBytes(2 * kMiB);
      } catch (const std::bad_alloc&) {
        drawn = false;
      }
    }
    EXPECT_GT(scriptMemoryFootprintMeasures(), measures);
    return drawn;
  };
  // A map's blocks on 2 MB pages, mapped outside the heap and filled, more
  // than the margin and the scripts' budget together.
  constexpr size_t kMapped = 192 * kMiB;
  void* mapped = platform::allocateLargeBlock(kMapped, 64);
  std::memset(mapped, 1, kMapped);
  leaveFootprintRoom();
  EXPECT_TRUE(scriptDraws());
  setScriptMemoryBudget(kScriptMemoryBudget);
  platform::freeLargeBlock(mapped, kMapped, 64);
  // The module's cache: 150 MB of holes, under the whole budget.
  std::vector<void*> pins;
  pins.reserve(60000);
  EXPECT_TRUE(makeHoles(pins, 50));
  // The host's: blocks of a dropped module, each shrunk in place and
  // pinned, outside every scope.
  std::vector<void*> hostPins;
  hostPins.reserve(40000);
  for (size_t b = 0; b < 40; ++b) {
    std::vector<void*> batch;
    for (size_t i = 0; i < 1000; ++i) {
      void* block = std::malloc(3000);
      static_cast<char*>(block)[2999] = 1;
      batch.push_back(block);
    }
    for (void* block : batch) hostPins.push_back(std::realloc(block, 16));
  }
  EXPECT_TRUE(scriptDraws());
  EXPECT_FALSE(scriptMemoryRefusedForFootprint());
  EXPECT_EQ(scriptMemoryFootprintRefusals(), refusalsBefore);
  // With the scripts' room cut to less than the holes, the same draws are
  // refused: the watch was looking.
  leaveFootprintRoom();
  EXPECT_FALSE(scriptDraws());
  EXPECT_TRUE(scriptMemoryRefusedForFootprint());
  setScriptMemoryBudget(kScriptMemoryBudget);
  for (void* pin : hostPins) std::free(pin);
  for (void* pin : pins) scriptStateBlockResize(pin, 16, 0);
  bool drawsAgain = false;
  for (int tries = 0; tries < 500 && !drawsAgain; ++tries) {
    void* block = scriptStateBlockResize(nullptr, 0, kFootprintLookStep);
    if (block != nullptr) {
      drawsAgain = true;
      scriptStateBlockResize(block, kFootprintLookStep, 0);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  EXPECT_TRUE(drawsAgain);
#endif
}

// The watch reads the process's resident size, as the kernel reports it,
// not its address space (a large block taken and not yet touched).
TEST_F(ScriptMemoryAllocatorTest, TheWatchReadsTheResidentSizeTheKernelReports) {
  const std::unique_ptr<char[]> untouched(new char[size_t{1} << 30]);
  gScriptMemoryTestSink = untouched.get();
  const std::string status = readFile("/proc/self/status");
  const size_t at = status.find("VmRSS:");
  ASSERT_NE(at, std::string::npos);
  const size_t kernelBytes = std::strtoull(status.c_str() + at + 6, nullptr, 10) * 1024;
  const size_t watchBytes = processResidentBytes();
  EXPECT_LT(watchBytes > kernelBytes ? watchBytes - kernelBytes : kernelBytes - watchBytes, 16 * kMiB)
      << watchBytes << " " << kernelBytes;
}
