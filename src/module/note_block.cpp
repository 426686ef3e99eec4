#include "module/note_block.h"

#include "base/byte_stream.h"
#include "base/stream.h"

void NoteBlock::setNote(int32_t index, const EngineString& text, int32_t value) {
  if (index < 0 || index >= kNoteCount) return;
  NoteEntry& entry = notes_[static_cast<size_t>(index)];
  entry.text = text;
  entry.value = value;
}

template <class Out>
void NoteBlock::writeTo(Out& out) const {
  for (const NoteEntry& entry : notes_) {
    out.writeString(entry.text);
    out.writeInt32(entry.value);
    out.writeInt32(sharedValue);
    out.writeBool(sharedFlag != 0);
  }
}

template <class In>
void NoteBlock::readFrom(In& in) {
  for (NoteEntry& entry : notes_) {
    in.readString(entry.text);
    in.readInt32(entry.value);
    // Every repetition of the shared pair overwrites the one before.
    bool flag = false;
    in.readInt32(sharedValue);
    in.readBool(flag);
    sharedFlag = flag ? 1 : 0;
  }
}

void NoteBlock::write(Stream& out) const { writeTo(out); }
void NoteBlock::write(ByteWriter& out) const { writeTo(out); }
void NoteBlock::read(Stream& in) { readFrom(in); }
void NoteBlock::read(ByteReader& in) { readFrom(in); }
