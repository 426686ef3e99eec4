#include "module/note_block.h"

#include <cstring>
#include <string_view>

#include "base/byte_stream.h"
#include "base/stream.h"

namespace {

const EngineString kNoText;

}  // namespace

NoteBlock::NoteBlock(const NoteBlock& other)
    : sharedValue(other.sharedValue),
      sharedFlag(other.sharedFlag),
      values_(other.values_),
      texts_(other.texts_ != nullptr ? std::make_unique<Texts>(*other.texts_) : nullptr) {}

NoteBlock& NoteBlock::operator=(const NoteBlock& other) {
  if (this != &other) {
    sharedValue = other.sharedValue;
    sharedFlag = other.sharedFlag;
    values_ = other.values_;
    texts_ = other.texts_ != nullptr ? std::make_unique<Texts>(*other.texts_) : nullptr;
  }
  return *this;
}

void NoteBlock::setNote(int32_t index, const EngineString& text, int32_t value) {
  if (index < 0 || index >= kNoteCount) return;
  if (text.length() != 0 || texts_ != nullptr) texts()[static_cast<size_t>(index)] = text;
  values_[static_cast<size_t>(index)] = value;
}

NoteEntry NoteBlock::note(int32_t index) const {
  const size_t i = static_cast<size_t>(index);
  return {texts_ != nullptr ? (*texts_)[i] : kNoText, values_[i]};
}

template <class Out>
void NoteBlock::writeTo(Out& out) const {
  for (size_t i = 0; i < values_.size(); ++i) {
    out.writeString(texts_ != nullptr ? (*texts_)[i] : kNoText);
    out.writeInt32(values_[i]);
    out.writeInt32(sharedValue);
    out.writeBool(sharedFlag != 0);
  }
}

void NoteBlock::write(Stream& out) const { writeTo(out); }
void NoteBlock::write(ByteWriter& out) const { writeTo(out); }

void NoteBlock::read(Stream& in) {
  EngineString text;
  for (size_t i = 0; i < values_.size(); ++i) {
    in.readString(text);
    if (text.length() != 0 || texts_ != nullptr) texts()[i].assignBytes(text.data(), text.length());
    in.readInt32(values_[i]);
    // Every repetition of the shared pair overwrites the one before.
    bool flag = false;
    in.readInt32(sharedValue);
    in.readBool(flag);
    sharedFlag = flag ? 1 : 0;
  }
}

void NoteBlock::read(ByteReader& in) {
  // The usual block has no text at all: sixteen records of 13 bytes whose
  // lengths are 0, read in one pass.
  if (in.bytesLeft() >= kMinSavedBytes && readWithoutTexts(in.cursorBytes())) {
    in.takeRun(kMinSavedBytes);
    return;
  }
  readEachNote(in);
}

void NoteBlock::clearTexts() {
  for (EngineString& text : *texts_) text.assignBytes(nullptr, 0);
}

// Out of line, so that the usual block above is read without the set-up
// that this loop's calls need.
void NoteBlock::readEachNote(ByteReader& in) {
  for (size_t i = 0; i < values_.size(); ++i) {
    // The text straight from the bytes: an empty one costs nothing while
    // the block has no texts.
    const std::string_view text = in.readStringBytes();
    if (!text.empty() || texts_ != nullptr) {
      texts()[i].assignBytes(text.data(), static_cast<int32_t>(text.size()));
    }
    in.readInt32(values_[i]);
    bool flag = false;
    in.readInt32(sharedValue);
    in.readBool(flag);
    sharedFlag = flag ? 1 : 0;
  }
}
