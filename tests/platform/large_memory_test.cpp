#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "platform/large_memory.h"

namespace {

constexpr std::size_t kTwoMb = std::size_t{2} << 20;

struct LargeBlockCase {
  std::size_t bytes;
  std::size_t alignment;
  bool mapped;
};

// Sizes on both sides of the 2 MB line, with the default and larger
// alignments.
constexpr LargeBlockCase kLargeBlockCases[] = {
    {0, 16, false},
    {1, 16, false},
    {4096, 16, false},
    {kTwoMb - 1, 16, false},
    {kTwoMb - 1, 64, false},
    {kTwoMb - 1, 4096, false},
    {kTwoMb, 16, true},
    {kTwoMb + 1, 16, true},
    {kTwoMb + 1, 64, true},
    {3 * kTwoMb + 5, 4096, true},
    {3 * kTwoMb + 5, kTwoMb, true},
};

std::uintptr_t addressOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// The VmFlags line of the mapping that holds `address` in /proc/self/smaps,
// or "" when none holds it.
std::string largeBlockVmFlags(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t from = 0;
    std::uintptr_t to = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) {
      inside = addressOf(address) >= from && addressOf(address) < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return "";
}

}  // namespace

TEST(LargeMemory, BlocksAroundTheLargePageLine) {
  for (const LargeBlockCase& c : kLargeBlockCases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " bytes, alignment " << c.alignment);
    EXPECT_EQ(platform::isLargeBlockMapped(c.bytes), c.mapped);
    auto* block = static_cast<unsigned char*>(platform::allocateLargeBlock(c.bytes, c.alignment));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(addressOf(block) % c.alignment, 0u);
    if (c.mapped) {
      EXPECT_EQ(addressOf(block) % kTwoMb, 0u);
    }
    // Every byte is there and keeps what was written.
    for (std::size_t i = 0; i < c.bytes; ++i) block[i] = static_cast<unsigned char>(i * 7 + 3);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < c.bytes; ++i) wrong += block[i] != static_cast<unsigned char>(i * 7 + 3);
    EXPECT_EQ(wrong, 0u);
    platform::freeLargeBlock(block, c.bytes, c.alignment);
  }
}

TEST(LargeMemory, BlocksApartDoNotOverlap) {
  constexpr std::size_t kBytes = kTwoMb + 100;
  auto* a = static_cast<unsigned char*>(platform::allocateLargeBlock(kBytes));
  auto* b = static_cast<unsigned char*>(platform::allocateLargeBlock(kBytes));
  std::memset(a, 0xA5, kBytes);
  std::memset(b, 0x5A, kBytes);
  EXPECT_TRUE(addressOf(a) + kBytes <= addressOf(b) || addressOf(b) + kBytes <= addressOf(a));
  EXPECT_EQ(a[0], 0xA5);
  EXPECT_EQ(a[kBytes - 1], 0xA5);
  EXPECT_EQ(b[0], 0x5A);
  EXPECT_EQ(b[kBytes - 1], 0x5A);
  platform::freeLargeBlock(a, kBytes);
  platform::freeLargeBlock(b, kBytes);
}

TEST(LargeMemory, RefusedRequestsThrowBadAlloc) {
  // Sizes no address space holds, and alignments that are no power of two
  // or larger than a large page.
  const std::size_t sizes[] = {SIZE_MAX, SIZE_MAX - kTwoMb, SIZE_MAX / 2};
  for (std::size_t bytes : sizes) EXPECT_THROW(platform::allocateLargeBlock(bytes), std::bad_alloc) << bytes;
  const std::size_t alignments[] = {0, 3, 48, 2 * kTwoMb};
  for (std::size_t alignment : alignments) {
    EXPECT_THROW(platform::allocateLargeBlock(64, alignment), std::bad_alloc) << alignment;
    EXPECT_THROW(platform::allocateLargeBlock(kTwoMb, alignment), std::bad_alloc) << alignment;
  }
}

TEST(LargeMemory, NullFreesNothing) {
  platform::freeLargeBlock(nullptr, 0);
  platform::freeLargeBlock(nullptr, kTwoMb);
  platform::freeLargeBlock(nullptr, 64, 64);
}

// A mapped block is given back whole when it is freed: under an address
// space limit far below the sum of the blocks, allocating and freeing them
// one after the other keeps succeeding (a block left mapped, or its slack,
// would exhaust the limit within a few rounds).
TEST(LargeMemory, FreedBlocksGiveTheirAddressesBack) {
  EXPECT_EXIT(
      {
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        std::ifstream status("/proc/self/statm");
        std::size_t pages = 0;
        status >> pages;
        const std::size_t used = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        limit.rlim_cur = used + (std::size_t{96} << 20);
        if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
        for (int round = 0; round < 64; ++round) {
          const std::size_t bytes = (std::size_t{40} << 20) + static_cast<std::size_t>(round) * 4096;
          auto* block = static_cast<unsigned char*>(platform::allocateLargeBlock(bytes));
          block[0] = 1;
          block[bytes - 1] = 1;
          platform::freeLargeBlock(block, bytes);
        }
        // The limit holds: a block beyond it is refused, not granted.
        try {
          platform::allocateLargeBlock(std::size_t{256} << 20);
        } catch (const std::bad_alloc&) {
          std::_Exit(0);
        }
        std::_Exit(3);
      },
      testing::ExitedWithCode(0), "");
}

// The kernel is asked for large pages for a mapped block (the "hg" flag of
// its mapping), where the kernel offers them at all.
TEST(LargeMemory, MappedBlocksAskForLargePages) {
  if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) GTEST_SKIP() << "no transparent huge pages";
  constexpr std::size_t kBytes = 2 * kTwoMb;
  void* block = platform::allocateLargeBlock(kBytes);
  const std::string flags = largeBlockVmFlags(block);
  EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
  platform::freeLargeBlock(block, kBytes);
  void* small = platform::allocateLargeBlock(kTwoMb - 1);
  EXPECT_EQ(largeBlockVmFlags(small).find(" hg"), std::string::npos);
  platform::freeLargeBlock(small, kTwoMb - 1);
}
