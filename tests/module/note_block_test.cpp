#include "module/note_block.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/byte_stream.h"
#include "base/stream.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

std::string noteLe32(uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
          static_cast<char>(v >> 24)};
}

TEST(NoteBlock, StartsEmptyWithSharedValueMinusOne) {
  NoteBlock notes;
  EXPECT_EQ(notes.sharedValue, -1);
  EXPECT_EQ(notes.sharedFlag, 0);
  for (int32_t i = 0; i < NoteBlock::kNoteCount; ++i) {
    EXPECT_EQ(notes.note(i).text.length(), 0);
    EXPECT_EQ(notes.note(i).value, 0);
  }
}

TEST(NoteBlock, SetNoteIgnoresIndicesOutsideTheSixteen) {
  NoteBlock notes;
  notes.setNote(15, EngineString("last"), 7);
  notes.setNote(16, EngineString("x"), 1);
  notes.setNote(-1, EngineString("x"), 1);
  EXPECT_STREQ(notes.note(15).text.c_str(), "last");
  EXPECT_EQ(notes.note(15).value, 7);
}

TEST(NoteBlock, SavegameFormRepeatsTheSharedValueAndFlagAfterEveryNote) {
  TempDir dir;
  const std::string path = dir.path() + "/notes.bin";
  NoteBlock notes;
  notes.setNote(1, EngineString("ab"), 12);
  notes.sharedValue = 3;
  notes.sharedFlag = 1;
  BinaryWriter out;
  notes.write(out);
  std::string expected;
  for (int i = 0; i < 16; ++i) {
    if (i == 1) {
      expected += noteLe32(2) + "ab" + noteLe32(12);
    } else {
      expected += noteLe32(0) + noteLe32(0);
    }
    expected += noteLe32(3) + std::string(1, '\x01');
  }
  ASSERT_EQ(out.buffer().str(), expected);

  writeFile(path, expected);

  BinaryReader in;
  ASSERT_TRUE(in.open(EngineString(path.c_str())));
  NoteBlock back;
  back.read(in);
  EXPECT_TRUE(in.isOk());
  EXPECT_STREQ(back.note(1).text.c_str(), "ab");
  EXPECT_EQ(back.note(1).value, 12);
  EXPECT_EQ(back.sharedValue, 3);
  EXPECT_EQ(back.sharedFlag, 1);
}

// The block's bytes with the given texts (by note), values 10 + i, and a
// shared pair that changes with every note (the last one wins).
std::string noteBlockBytes(const std::vector<std::pair<int, std::string>>& texts) {
  std::string bytes;
  for (int i = 0; i < 16; ++i) {
    std::string text;
    for (const auto& [index, t] : texts) {
      if (index == i) text = t;
    }
    bytes += noteLe32(static_cast<uint32_t>(text.size())) + text + noteLe32(static_cast<uint32_t>(10 + i));
    bytes += noteLe32(static_cast<uint32_t>(100 + i)) + std::string(1, i == 15 ? '\x07' : '\x00');
  }
  return bytes;
}

// The in-place reader gives what the stream reader gives, for blocks without
// texts (read in one pass) and with them, over a block that held texts
// before (the load replaces them all); the cursor ends after the block. A
// text of one byte in any one of the sixteen notes is seen.
TEST(NoteBlock, InPlaceReadingMatchesTheStreamReader) {
  std::vector<std::vector<std::pair<int, std::string>>> textCases = {
      {}, {{0, "first"}}, {{15, "last"}, {3, std::string("a\0b", 3)}}};
  for (int i = 0; i < 16; ++i) textCases.push_back({{i, "x"}});
  for (const auto& texts : textCases) {
    const std::string bytes = noteBlockBytes(texts) + "tail";
    for (bool heldTexts : {false, true}) {
      NoteBlock block;
      if (heldTexts) {
        for (int i = 0; i < 16; ++i) block.setNote(i, EngineString("old"), -5);
      }
      ByteReader in(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
      block.read(in);
      ASSERT_TRUE(in.isOk());
      EXPECT_EQ(in.bytesLeft(), 4u);
      for (int i = 0; i < 16; ++i) {
        std::string expected;
        for (const auto& [index, t] : texts) {
          if (index == i) expected = t;
        }
        const NoteEntry note = block.note(i);
        EXPECT_EQ(std::string(note.text.data(), static_cast<size_t>(note.text.length())), expected) << i;
        EXPECT_EQ(note.value, 10 + i);
      }
      EXPECT_EQ(block.sharedValue, 115);
      EXPECT_EQ(block.sharedFlag, 1);
    }
  }
}

// A block cut short reads what is there and fails the reader, never reading
// past the end.
TEST(NoteBlock, InPlaceReadingOfACutBlockFails) {
  const std::string bytes = noteBlockBytes({});
  for (size_t size : {size_t{0}, size_t{12}, bytes.size() - 1}) {
    NoteBlock block;
    ByteReader in(bytes.data(), static_cast<uint32_t>(size), 0);
    block.read(in);
    EXPECT_FALSE(in.isOk()) << size;
    EXPECT_EQ(in.bytesLeft(), 0u) << size;
  }
}

// A length with any one of its four bytes set, in any one of the sixteen
// notes, is a length and not an empty text: the ones beyond the block's
// bytes fail the reader, whichever note and byte holds them.
TEST(NoteBlock, InPlaceReadingSeesEveryByteOfEveryLength) {
  for (int note = 0; note < 16; ++note) {
    for (int byte = 1; byte < 4; ++byte) {
      std::string bytes = noteBlockBytes({});
      bytes[static_cast<size_t>(note * 13 + byte)] = '\x01';
      NoteBlock block;
      ByteReader in(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
      block.read(in);
      EXPECT_FALSE(in.isOk()) << note << " byte " << byte;
    }
  }
}

// Sixteen empty notes hold no strings: a record full of note blocks stays
// small, and copies carry the texts once there are some.
TEST(NoteBlock, ABlockWithoutTextsIsSmallAndCopiesKeepTexts) {
  EXPECT_LE(sizeof(NoteBlock), 96u);
  NoteBlock block;
  block.setNote(4, EngineString("kept"), 9);
  NoteBlock copy(block);
  NoteBlock assigned;
  assigned = block;
  block.setNote(4, EngineString("changed"), 1);
  for (const NoteBlock* b : {&copy, &assigned}) {
    EXPECT_STREQ(b->note(4).text.c_str(), "kept");
    EXPECT_EQ(b->note(4).value, 9);
    EXPECT_EQ(b->note(5).text.length(), 0);
  }
}

}  // namespace
