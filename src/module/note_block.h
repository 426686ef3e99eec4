// The note block that troops, factions, quests, info pages and parties
// carry: sixteen numbered notes (a text and a value each; note operations
// store the day the note was set, or -1) plus one shared number and one
// shared flag that operations set.
#pragma once

#include <array>
#include <cstdint>

#include "base/engine_string.h"

class ByteReader;
class ByteWriter;
class Stream;

struct NoteEntry {
  EngineString text;
  int32_t value = 0;
};

class NoteBlock {
 public:
  static constexpr int32_t kNoteCount = 16;
  static constexpr int32_t kMinSavedBytes = kNoteCount * (4 + 4 + 4 + 1);

  // Replaces note `index` (0..15; others are ignored).
  void setNote(int32_t index, const EngineString& text, int32_t value);
  const NoteEntry& note(int32_t index) const { return notes_[static_cast<size_t>(index)]; }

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

 private:
  template <class Out>
  void writeTo(Out& out) const;
  template <class In>
  void readFrom(In& in);

  std::array<NoteEntry, kNoteCount> notes_;
};
