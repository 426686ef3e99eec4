#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "base/large_page_vector.h"
#include "platform/large_memory.h"

namespace {

constexpr std::size_t kLargePageVectorLine = std::size_t{2} << 20;

// A record of one cache line, as the map's look-up tables hold them.
struct alignas(64) LargePageLine {
  int32_t value = 0;
  int32_t check = 0;
};

std::uintptr_t largePageAddress(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

int32_t largePageValue(std::size_t i) { return static_cast<int32_t>(i * 2654435761u); }

}  // namespace

// Growing one element at a time crosses the 2 MB line: the elements move
// from operator new's block into a mapped one, and on into larger ones,
// keeping every value.
TEST(LargePageVector, GrowsAcrossTheLargePageLine) {
  LargePageVector<int32_t> v;
  const std::size_t count = 3 * kLargePageVectorLine / sizeof(int32_t) + 17;
  bool sawSmall = false;
  bool sawMapped = false;
  for (std::size_t i = 0; i < count; ++i) {
    v.push_back(largePageValue(i));
    if (v.size() == v.capacity()) {
      const bool mapped = platform::isLargeBlockMapped(v.capacity() * sizeof(int32_t));
      (mapped ? sawMapped : sawSmall) = true;
      if (mapped) {
        EXPECT_EQ(largePageAddress(v.data()) % kLargePageVectorLine, 0u) << v.capacity();
      }
    }
  }
  EXPECT_TRUE(sawSmall);
  EXPECT_TRUE(sawMapped);
  ASSERT_EQ(v.size(), count);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < count; ++i) wrong += v[i] != largePageValue(i);
  EXPECT_EQ(wrong, 0u);
  // Shrinking back below the line moves the elements into a small block.
  v.resize(1000);
  v.shrink_to_fit();
  EXPECT_FALSE(platform::isLargeBlockMapped(v.capacity() * sizeof(int32_t)));
  for (std::size_t i = 0; i < v.size(); ++i) wrong += v[i] != largePageValue(i);
  EXPECT_EQ(wrong, 0u);
}

// Over-aligned records keep their alignment in both kinds of block.
TEST(LargePageVector, OverAlignedRecordsStayAligned) {
  const std::size_t counts[] = {1, 3, kLargePageVectorLine / sizeof(LargePageLine) - 1,
                                kLargePageVectorLine / sizeof(LargePageLine) + 1, 100000};
  for (std::size_t count : counts) {
    LargePageVector<LargePageLine> v(count);
    EXPECT_EQ(largePageAddress(v.data()) % alignof(LargePageLine), 0u) << count;
    for (std::size_t i = 0; i < count; ++i) v[i] = {largePageValue(i), static_cast<int32_t>(i)};
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < count; ++i) wrong += v[i].value != largePageValue(i) || v[i].check != static_cast<int32_t>(i);
    EXPECT_EQ(wrong, 0u) << count;
  }
}

// Copies are whole and independent of their source; a move hands the block
// over; a cleared vector that releases its block frees it.
TEST(LargePageVector, CopiesMovesAndReleases) {
  const std::size_t sizes[] = {10, kLargePageVectorLine / sizeof(int32_t) + 5};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    LargePageVector<int32_t> source(size);
    for (std::size_t i = 0; i < size; ++i) source[i] = largePageValue(i);

    LargePageVector<int32_t> copy = source;
    ASSERT_EQ(copy, source);
    EXPECT_NE(copy.data(), source.data());
    copy[0] = -1;
    copy[size - 1] = -1;
    EXPECT_EQ(source[0], largePageValue(0));
    EXPECT_EQ(source[size - 1], largePageValue(size - 1));

    LargePageVector<int32_t> assigned(3, 7);
    assigned = source;
    EXPECT_EQ(assigned, source);

    const int32_t* block = source.data();
    LargePageVector<int32_t> moved = std::move(source);
    EXPECT_EQ(moved.data(), block);
    EXPECT_EQ(moved.size(), size);
    EXPECT_EQ(moved.back(), largePageValue(size - 1));

    moved.clear();
    moved.shrink_to_fit();
    EXPECT_EQ(moved.capacity(), 0u);
    moved.assign(4, 9);
    EXPECT_EQ(moved, (LargePageVector<int32_t>{9, 9, 9, 9}));
  }
}
