// The note block that troops, factions, quests, info pages and parties
// carry: sixteen numbered notes (a text and a value each; note operations
// store the day the note was set, or -1) plus one shared number and one
// shared flag that operations set.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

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
    int32_t lengths = 0;
    for (size_t i = 0; i < kNoteCount; ++i) {
      int32_t length;
      __builtin_memcpy(&length, at + i * kRecordBytes, 4);
      lengths |= length;
      __builtin_memcpy(&values_[i], at + i * kRecordBytes + 4, 4);
    }
    if (lengths != 0) return false;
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
