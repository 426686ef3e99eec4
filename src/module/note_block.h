// The note block that troops, factions, quests, info pages and parties
// carry: sixteen numbered notes (a text and a value each; note operations
// store the day the note was set, or -1) plus one shared number and one
// shared flag that operations set.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/engine_string.h"

class ByteReader;
class ByteWriter;
class Stream;

// One note as read: its text and its value.
struct NoteEntry {
  const EngineString& text;
  int32_t value;
};

// The values are held inline; the sixteen texts only once one of them is not
// empty (most blocks never have a text), so that a block is small and a
// record full of them is read without building sixteen strings.
class NoteBlock {
 public:
  static constexpr int32_t kNoteCount = 16;
  static constexpr int32_t kMinSavedBytes = kNoteCount * (4 + 4 + 4 + 1);

  NoteBlock() = default;
  NoteBlock(const NoteBlock& other);
  NoteBlock& operator=(const NoteBlock& other);
  NoteBlock(NoteBlock&&) noexcept = default;
  NoteBlock& operator=(NoteBlock&&) noexcept = default;
  ~NoteBlock() = default;

  // Replaces note `index` (0..15; others are ignored).
  void setNote(int32_t index, const EngineString& text, int32_t value);
  NoteEntry note(int32_t index) const;

  int32_t sharedValue = -1;
  uint8_t sharedFlag = 0;

  // Savegame form: per note the text (string), the value (i32), then the
  // shared value (i32) and the shared flag (bool, one byte) again after
  // every note; on reading each repetition overwrites the pair. The smallest
  // block is kMinSavedBytes.
  void write(Stream& out) const;
  void write(ByteWriter& out) const;
  void read(Stream& in);
  void read(ByteReader& in);
  // The usual block, sixteen notes without a text, from the kMinSavedBytes
  // bytes at `at` (the caller has checked that they are there): true with
  // the values and the shared pair stored and every text empty. False when
  // a note has a text, with the values stored and nothing else changed:
  // read(ByteReader&) then reads the block. Inline, so that a record's
  // reader takes its block in the same pass as its own fields.
  [[gnu::always_inline]] bool readWithoutTexts(const char* at) {
    constexpr size_t kRecordBytes = 4 + 4 + 4 + 1;
    // Each record's length and value in one pass; the values are stored as
    // they come.
#if defined(__SSE2__)
    // Four records at a time: a 16-byte load at a record's start holds its
    // length and value in its first two lanes; two interleaves put four
    // lengths in the low lanes of two vectors and the four values side by
    // side for one store. The last record is loaded from 3 bytes before it
    // and shifted down, so that no load goes past the block.
    // Unrolled: -O2 keeps the loop, and the last group's shifted load
    // stays a branch in every pass (a tenth of a savegame's party reads).
    __m128i lengthBits = _mm_setzero_si128();
#pragma GCC unroll 4
    for (size_t group = 0; group < 4; ++group) {
      const char* r = at + group * 4 * kRecordBytes;
      const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
      const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + kRecordBytes));
      const __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 2 * kRecordBytes));
      const __m128i x3 =
          group < 3 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 3 * kRecordBytes))
                    : _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 3 * kRecordBytes - 3)), 3);
      const __m128i a = _mm_unpacklo_epi32(x0, x1);  // length 0, length 1, value 0, value 1
      const __m128i b = _mm_unpacklo_epi32(x2, x3);  // length 2, length 3, value 2, value 3
      lengthBits = _mm_or_si128(lengthBits, _mm_or_si128(a, b));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(values_.data() + group * 4), _mm_unpackhi_epi64(a, b));
    }
    if (_mm_cvtsi128_si64(lengthBits) != 0) return false;
#else
    int32_t lengths = 0;
    for (size_t i = 0; i < kNoteCount; ++i) {
      int32_t length;
      __builtin_memcpy(&length, at + i * kRecordBytes, 4);
      lengths |= length;
      __builtin_memcpy(&values_[i], at + i * kRecordBytes + 4, 4);
    }
    if (lengths != 0) return false;
#endif
    const char* last = at + (kNoteCount - 1) * kRecordBytes;
    __builtin_memcpy(&sharedValue, last + 8, 4);
    sharedFlag = last[12] != 0 ? 1 : 0;
    if (texts_ != nullptr) [[unlikely]] clearTexts();
    return true;
  }

 private:
  using Texts = std::array<EngineString, kNoteCount>;

  template <class Out>
  void writeTo(Out& out) const;
  // The savegame form read note by note: a block with a text, or one that
  // the bytes left may not hold.
  [[gnu::noinline]] void readEachNote(ByteReader& in);
  // Every text empty, the texts kept.
  [[gnu::noinline]] void clearTexts();
  // The texts, made (all empty) on first need.
  Texts& texts() {
    if (texts_ == nullptr) texts_ = std::make_unique<Texts>();
    return *texts_;
  }

  std::array<int32_t, kNoteCount> values_{};
  std::unique_ptr<Texts> texts_;
};
