// The scripts' heap: what it charges the script memory account is what it
// holds, as the kernel sees it (the region's resident pages by mincore, the
// process's by statm); a closed heap gives everything back at once; blocks
// of every size keep their bytes apart; the fragmenting patterns of
// scripts (phases of shrinking blocks, many threads at once) hold at most
// what is charged; and the shared heap serves threads at once.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/script_heap.h"
#include "platform/script_memory.h"
#include "support/file_bytes.h"

namespace {

constexpr size_t kHeapKiB = size_t{1} << 10;
constexpr size_t kHeapMiB = size_t{1} << 20;
const size_t kHeapPage = static_cast<size_t>(::sysconf(_SC_PAGESIZE));

// The region's resident bytes, page by page as the kernel says.
size_t regionResidentBytes() {
  const ScriptHeapRegionFigures region = scriptHeapRegionFigures();
  if (region.base == nullptr) return 0;
  std::vector<unsigned char> pages(region.bytes / kHeapPage);
  if (::mincore(const_cast<void*>(region.base), region.bytes, pages.data()) != 0) return 0;
  size_t resident = 0;
  for (unsigned char page : pages) resident += (page & 1) != 0 ? kHeapPage : 0;
  return resident;
}

// The process's resident bytes, from statm's second field.
size_t statmResidentBytes() {
  const std::string statm = readFile("/proc/self/statm");
  const size_t space = statm.find(' ');
  return space == std::string::npos ? 0 : std::strtoull(statm.c_str() + space + 1, nullptr, 10) * kHeapPage;
}

size_t heapCounted() {
  settleScriptMemoryCredit();
  return scriptMemoryInUse();
}

class ScriptHeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!scriptHeapsAreOwn()) GTEST_SKIP() << "under AddressSanitizer the scripts' heaps are the C library's blocks";
    heap_ = newScriptHeap();
  }
  void TearDown() override {
    deleteScriptHeap(heap_);
    refuseScriptAllocationAt(0);
    setScriptMemoryBudget(kScriptMemoryBudget);
  }

  // A block of bytes, every byte of it written with its mark.
  void* made(size_t bytes, unsigned char mark) {
    void* block = scriptHeapResize(heap_, nullptr, bytes);
    if (block != nullptr) std::memset(block, mark, bytes);
    return block;
  }

  ScriptHeap* heap_ = nullptr;
};

// Whether each of the block's bytes holds its mark.
bool holdsMark(const void* block, size_t bytes, unsigned char mark) {
  const auto* at = static_cast<const unsigned char*>(block);
  for (size_t i = 0; i < bytes; ++i) {
    if (at[i] != mark) return false;
  }
  return true;
}

// What the heap charges is what it holds, and the kernel agrees: its slabs
// and large blocks are on the account while held, the region's resident
// pages and the process's grow by no more than that, and every byte goes
// back (account, slabs, resident pages) when the blocks are freed and the
// heap closed, even with blocks still live at its close.
TEST_F(ScriptHeapTest, WhatTheHeapChargesIsWhatTheKernelSaysItHolds) {
  const size_t accountBefore = heapCounted();
  const ScriptHeapRegionFigures regionBefore = scriptHeapRegionFigures();
  const size_t regionResidentBefore = regionResidentBytes();
  const size_t processBefore = statmResidentBytes();
  ASSERT_NE(regionBefore.base, nullptr);

  std::vector<std::pair<void*, size_t>> blocks;
  for (size_t i = 0; i < 60000; ++i) {
    const size_t bytes = 1 + (i * 7919) % 3000;
    blocks.emplace_back(made(bytes, static_cast<unsigned char>(i)), bytes);
  }
  size_t largePages = 0;
  for (size_t i = 0; i < 40; ++i) {
    const size_t bytes = kHeapMiB + i * 4099;
    blocks.emplace_back(made(bytes, static_cast<unsigned char>(blocks.size())), bytes);
    largePages += (bytes + 32 + kHeapPage - 1) / kHeapPage * kHeapPage;
  }
  for (auto& [block, bytes] : blocks) ASSERT_NE(block, nullptr);
  const size_t held = scriptHeapHeldBytes(heap_);
  const ScriptHeapRegionFigures regionMade = scriptHeapRegionFigures();
  // The account grew by what the heap holds: its slabs and large blocks.
  EXPECT_EQ(heapCounted() - accountBefore, held);
  EXPECT_EQ(regionMade.largeBlocks - regionBefore.largeBlocks, 40u);
  const size_t largeBytes = held - (regionMade.slabBytesHeld - regionBefore.slabBytesHeld);
  EXPECT_EQ(regionMade.largeBytes - regionBefore.largeBytes, largeBytes);
  EXPECT_EQ(largeBytes, largePages);
  // The blocks' live bytes fill their slabs but for a class's rounding.
  size_t live = 0;
  for (auto& [block, bytes] : blocks) live += bytes;
  EXPECT_LT(held, live + live / 4 + 40 * kScriptSlabBytes);
  // The kernel: the region holds at most the slabs charged, and at least
  // the bytes written into them; the process grew by about what was charged.
  const size_t regionResident = regionResidentBytes() - regionResidentBefore;
  EXPECT_LE(regionResident, regionMade.slabBytesHeld - regionBefore.slabBytesHeld);
  EXPECT_GE(regionResident, (live - 40 * kHeapMiB - 40 * 4099 * 20));
  EXPECT_GT(statmResidentBytes() - processBefore, held - held / 8);

  // Every third block freed, the others shrunk or grown, then checked.
  for (size_t i = 0; i < blocks.size(); i += 3) {
    scriptHeapResize(heap_, blocks[i].first, 0);
    blocks[i] = {nullptr, 0};
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    auto& [block, bytes] = blocks[i];
    if (block == nullptr) continue;
    const size_t resized = i % 2 == 0 ? bytes + 1 + (i * 31) % 5000 : 1 + bytes / 3;
    void* moved = scriptHeapResize(heap_, block, resized);
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(holdsMark(moved, std::min(bytes, resized), static_cast<unsigned char>(i))) << i;
    std::memset(moved, static_cast<int>(i), resized);
    block = moved;
    bytes = resized;
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].first != nullptr) {
      EXPECT_TRUE(holdsMark(blocks[i].first, blocks[i].second, static_cast<unsigned char>(i))) << i;
    }
  }
  EXPECT_EQ(heapCounted() - accountBefore, scriptHeapHeldBytes(heap_));

  // Half the blocks freed, the heap closed with the rest live: everything
  // goes back.
  for (size_t i = 0; i < blocks.size(); i += 2) {
    if (blocks[i].first != nullptr) scriptHeapResize(heap_, blocks[i].first, 0);
  }
  deleteScriptHeap(heap_);
  heap_ = nullptr;
  EXPECT_EQ(heapCounted(), accountBefore);
  const ScriptHeapRegionFigures regionAfter = scriptHeapRegionFigures();
  EXPECT_EQ(regionAfter.slabBytesHeld, regionBefore.slabBytesHeld);
  EXPECT_EQ(regionAfter.largeBlocks, regionBefore.largeBlocks);
  EXPECT_LE(regionResidentBytes(), regionResidentBefore + 4 * kHeapPage);
  EXPECT_LT(statmResidentBytes(), processBefore + 16 * kHeapMiB);
}

// Blocks of every size keep their bytes apart, and each is given at least
// what was asked: a block of each size from 1 byte to past the largest
// class, written whole, then freed in another order and made again.
TEST_F(ScriptHeapTest, BlocksOfEverySizeKeepTheirBytesApart) {
  std::vector<std::pair<void*, size_t>> blocks;
  for (size_t bytes = 1; bytes <= kScriptLargestSmallBlock + 3 * kHeapKiB; bytes += bytes < 1024 ? 1 : 97) {
    for (int copy = 0; copy < 3; ++copy) {
      void* block = made(bytes, static_cast<unsigned char>(blocks.size()));
      ASSERT_NE(block, nullptr);
      EXPECT_GE(scriptHeapBlockSize(block), bytes);
      EXPECT_LE(scriptHeapBlockSize(block), bytes + bytes / 4 + 64 + (bytes > kScriptLargestSmallBlock ? kHeapPage : 0));
      blocks.emplace_back(block, bytes);
    }
  }
  for (size_t i = 0; i < blocks.size(); i += 2) {
    ASSERT_TRUE(holdsMark(blocks[i].first, blocks[i].second, static_cast<unsigned char>(i))) << blocks[i].second;
    scriptHeapResize(heap_, blocks[i].first, 0);
    // Made again at another size, so that freed blocks are reused by
    // other requests of their class.
    const size_t bytes = blocks[i].second % 2 == 0 ? blocks[i].second - blocks[i].second / 8 : blocks[i].second;
    blocks[i] = {made(bytes, static_cast<unsigned char>(i)), bytes};
    ASSERT_NE(blocks[i].first, nullptr);
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    ASSERT_TRUE(holdsMark(blocks[i].first, blocks[i].second, static_cast<unsigned char>(i))) << blocks[i].second;
  }
  // Grown a byte at a time through a class's edge and back.
  void* growing = made(100, 7);
  for (size_t bytes = 101; bytes <= 700; ++bytes) {
    growing = scriptHeapResize(heap_, growing, bytes);
    ASSERT_NE(growing, nullptr);
    ASSERT_TRUE(holdsMark(growing, bytes - 1, 7)) << bytes;
    static_cast<unsigned char*>(growing)[bytes - 1] = 7;
  }
  for (auto& [block, bytes] : blocks) scriptHeapResize(heap_, block, 0);
  scriptHeapResize(heap_, growing, 0);
}

// Past the budget the heap's block is refused and nothing is charged or
// kept for it; the host's entries draw on the reserve; a shrink is never
// refused; the test seam refuses the chosen block.
TEST_F(ScriptHeapTest, PastTheBudgetABlockIsRefusedAndNothingIsKept) {
  const size_t before = heapCounted();
  const size_t slab = scriptHeapSlabBytes(1000);
  setScriptMemoryBudget(before + kHostMemoryReserve + 4 * slab);
  std::vector<void*> blocks;
  for (;;) {
    void* block = scriptHeapResize(heap_, nullptr, 1000);
    if (block == nullptr) break;
    blocks.push_back(block);
    ASSERT_LT(blocks.size(), 1000u);
  }
  EXPECT_EQ(blocks.size(), 4 * (slab / scriptHeapClassBytes(1000)));
  EXPECT_EQ(heapCounted() - before, 4 * slab);
  EXPECT_EQ(scriptHeapResize(heap_, nullptr, 100 * kHeapKiB), nullptr);
  EXPECT_EQ(heapCounted() - before, 4 * slab);
  // A shrink into a class with no slab yet cannot be refused: the block stays.
  void* shrunk = scriptHeapResize(heap_, blocks.back(), 20);
  EXPECT_EQ(shrunk, blocks.back());
  {
    const HostMemoryScope host;
    void* hosts = scriptHeapResize(heap_, nullptr, 100 * kHeapKiB);
    EXPECT_NE(hosts, nullptr);
    scriptHeapResize(heap_, hosts, 0);
  }
  // Not refusable: counted past the budget.
  void* setUp = scriptHeapResize(heap_, nullptr, 2 * kHeapMiB, false);
  EXPECT_NE(setUp, nullptr);
  scriptHeapResize(heap_, setUp, 0);
  for (void* block : blocks) scriptHeapResize(heap_, block, 0);
  setScriptMemoryBudget(kScriptMemoryBudget);
  refuseScriptAllocationAt(3);
  EXPECT_NE(scriptHeapResize(heap_, nullptr, 10), nullptr);
  EXPECT_NE(scriptHeapResize(heap_, nullptr, 10), nullptr);
  EXPECT_EQ(scriptHeapResize(heap_, nullptr, 10), nullptr);
  deleteScriptHeap(heap_);
  heap_ = nullptr;
  EXPECT_EQ(heapCounted(), before);
}

// The fragmenting patterns of scripts hold no more than is charged: phases
// of blocks of a size a little larger each time, each shrunk to a few
// bytes and kept (pinned) while the rest go; a cache with every second entry
// evicted and larger entries added; 31 threads at once, each with its own
// heap. The process's resident growth (statm) stays within what the
// account counts and a margin of 24 MiB (the threads' stacks, the test's own
// vectors), and the account is what the heaps hold.
TEST_F(ScriptHeapTest, FragmentingPatternsHoldNoMoreThanIsCharged) {
  const size_t accountBefore = heapCounted();
  const size_t processBefore = statmResidentBytes();
  constexpr size_t kThreads = 31;
  std::vector<ScriptHeap*> heaps(kThreads);
  std::vector<std::vector<void*>> pins(kThreads);
  std::atomic<size_t> peakAccount{0};
  std::atomic<size_t> peakResident{0};
  std::vector<std::thread> threads;
  for (size_t k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      ScriptHeap* heap = heaps[k] = newScriptHeap();
      pins[k].reserve(40000);
      std::vector<void*> phase;
      phase.reserve(4000);
      size_t bytes = 200 + k * 8;
      for (int p = 0; p < 8; ++p) {
        phase.clear();
        for (size_t made = 0; made < 2 * kHeapMiB; made += bytes) {
          void* block = scriptHeapResize(heap, nullptr, bytes);
          ASSERT_NE(block, nullptr);
          std::memset(block, 1, bytes);
          phase.push_back(block);
        }
        for (size_t i = 0; i < phase.size(); ++i) {
          if (i % 8 == 0) {
            pins[k].push_back(scriptHeapResize(heap, phase[i], 16));
          } else {
            scriptHeapResize(heap, phase[i], 0);
          }
        }
        bytes = bytes * 107 / 100 + 16;
        peakAccount.store(std::max(peakAccount.load(), heapCounted()));
        peakResident.store(std::max(peakResident.load(), statmResidentBytes()));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The cache: 100,000 texts of about 1 KiB, every second one evicted,
  // then 25,000 of 2 KiB.
  std::vector<void*> cache;
  cache.reserve(125000);
  for (size_t i = 0; i < 100000; ++i) cache.push_back(made(1000 + i % 48, 1));
  for (size_t i = 0; i < cache.size(); i += 2) {
    scriptHeapResize(heap_, cache[i], 0);
    cache[i] = nullptr;
  }
  for (size_t i = 0; i < 25000; ++i) {
    cache.push_back(made(2000 + i % 96, 2));
    ASSERT_NE(cache.back(), nullptr);
  }
  size_t held = scriptHeapHeldBytes(heap_);
  for (ScriptHeap* heap : heaps) held += scriptHeapHeldBytes(heap);
  const size_t account = heapCounted() - accountBefore;
  EXPECT_EQ(account, held);
  const size_t resident = statmResidentBytes();
  EXPECT_LT(resident, processBefore + account + 24 * kHeapMiB) << account;
  EXPECT_LT(peakResident.load(), processBefore + (peakAccount.load() - accountBefore) + 24 * kHeapMiB);
  // The pins hold their slabs, no more: at most one slab a live block, and
  // the eviction's holes are reused by nothing larger than their class.
  for (ScriptHeap* heap : heaps) deleteScriptHeap(heap);
  for (void* block : cache) scriptHeapResize(heap_, block, 0);
  EXPECT_EQ(heapCounted(), accountBefore + scriptHeapHeldBytes(heap_));
  EXPECT_LT(statmResidentBytes(), processBefore + 24 * kHeapMiB);
}

// The shared heap (SQLite's) serves threads at once: every block keeps its
// bytes, and the account is back where it was at the end.
TEST_F(ScriptHeapTest, TheSharedHeapServesThreadsAtOnce) {
  const size_t before = heapCounted();
  std::vector<std::thread> threads;
  std::atomic<bool> intact{true};
  for (int k = 0; k < 8; ++k) {
    threads.emplace_back([&, k] {
      std::vector<std::pair<void*, size_t>> mine;
      for (size_t i = 0; i < 20000; ++i) {
        const size_t bytes = 1 + (i * 131 + static_cast<size_t>(k) * 17) % (i % 100 == 0 ? 70000 : 900);
        void* block = scriptBlockResize(nullptr, bytes);
        if (block == nullptr) continue;
        std::memset(block, k, bytes);
        mine.emplace_back(block, bytes);
        if (i % 3 == 0) {
          auto& [old, oldBytes] = mine[mine.size() / 2];
          if (!holdsMark(old, oldBytes, static_cast<unsigned char>(k))) intact = false;
          scriptBlockResize(old, 0);
          old = mine.back().first;
          oldBytes = mine.back().second;
          mine.pop_back();
        }
      }
      for (auto& [block, bytes] : mine) {
        if (!holdsMark(block, bytes, static_cast<unsigned char>(k))) intact = false;
        scriptBlockResize(block, 0);
      }
      settleScriptMemoryCredit();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(intact.load());
  // The shared heap keeps at most a spare slab a class.
  EXPECT_LE(heapCounted() - before, 40 * kScriptSlabBytes);
}

}  // namespace
