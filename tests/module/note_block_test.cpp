#include "module/note_block.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
