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
#include "platform/script_heap.h"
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

// The scripts' heaps (a Lua state's; SQLite's, shared by every thread)
// agree with what the heaps hold (their own pages, or the C library's
// blocks under the sanitizer fallback) while blocks of many sizes are made,
// resized both ways and freed, and give every charge back.
TEST_F(ScriptMemoryAllocatorTest, TheScriptsHeapsAgreeWithTheHeap) {
  ScriptHeap* stateHeap = newScriptHeap();
  struct Heap {
    const char* name;
    ScriptHeap* heap;
  };
  const Heap heaps[] = {{"a Lua state's", stateHeap}, {"SQLite's", sharedScriptHeap()}};
  for (const Heap& heap : heaps) {
    SCOPED_TRACE(heap.name);
    const auto heapNow = [&] {
      AccountAndHeap now = accountAndHeapNow();
      now.heap += scriptHeapHeldBytes(heap.heap);
      return now;
    };
    const auto resize = [&](void* block, size_t bytes) { return scriptHeapResize(heap.heap, block, bytes); };
    std::vector<std::pair<void*, size_t>> blocks;
    blocks.reserve(20040);
    const AccountAndHeap before = heapNow();
    for (size_t i = 0; i < 20000; ++i) {
      const size_t bytes = 1 + (i * 7919) % 3000;
      blocks.emplace_back(resize(nullptr, bytes), bytes);
    }
    for (size_t i = 0; i < 40; ++i) {
      const size_t bytes = kMiB + i * 4099;
      blocks.emplace_back(resize(nullptr, bytes), bytes);
    }
    for (auto& [block, bytes] : blocks) ASSERT_NE(block, nullptr);
    std::string why;
    const AccountAndHeap made = heapNow();
    EXPECT_TRUE(accountAgreesWithHeap(before, made, 256 * 1024, why)) << why;
    EXPECT_GT(made.account - before.account, 40 * kMiB);
    // Every other block grown, the rest shrunk; every third freed.
    for (size_t i = 0; i < blocks.size(); ++i) {
      auto& [block, bytes] = blocks[i];
      const size_t resized = i % 2 == 0 ? bytes + 1 + (i * 31) % 5000 : 1 + bytes / 3;
      block = resize(block, resized);
      ASSERT_NE(block, nullptr);
      bytes = resized;
    }
    for (size_t i = 0; i < blocks.size(); i += 3) {
      resize(blocks[i].first, 0);
      blocks[i] = {nullptr, 0};
    }
    const AccountAndHeap resized = heapNow();
    EXPECT_TRUE(accountAgreesWithHeap(before, resized, 256 * 1024, why)) << why;
    for (auto& [block, bytes] : blocks) {
      if (block != nullptr) resize(block, 0);
    }
    const AccountAndHeap freed = heapNow();
    // What is left: at most a spare slab a class.
    EXPECT_LE(freed.account - before.account, 40 * kScriptSlabBytes);
    EXPECT_TRUE(accountAgreesWithHeap(before, freed, 256 * 1024, why)) << why;
  }
  deleteScriptHeap(stateHeap);
}

}  // namespace
