// Face key texts: faces move between troops, players and string registers
// as 64 hexadecimal digits, and one field of a text changes while every
// other digit stays. Texts are written by hand from the field layout: word 0
// holds hair (bits 0-5), beard (6-11), face texture (12-17), hair texture
// (18-23), hair colour (24-29), age (30-35) and skin colour (36-41); morph
// key k is 3 bits of word 1 + k / 21 at bit 3 (k mod 21).
#include <gtest/gtest.h>

#include <string>

#include "net/text_world.h"

namespace {

using H = ScriptHarness;

// The text of four words.
std::string keysText(uint64_t w0, uint64_t w1, uint64_t w2, uint64_t w3) {
  // Four words of 16 digits make 64 characters, and the last byte takes the terminator. The
  // precision pads with zeros, so a small word such as 3 still fills its 16 digits and the later
  // words keep their place.
  char text[65];
  std::snprintf(text, sizeof text, "%.16llx%.16llx%.16llx%.16llx", static_cast<unsigned long long>(w0),
                static_cast<unsigned long long>(w1), static_cast<unsigned long long>(w2),
                static_cast<unsigned long long>(w3));
  return text;
}

// Words with every field set to a recognisable value.
const std::string kBusy = keysText(0x0000012345678945ull, 0x1111111111111111ull, 0x2222222222222222ull,
                                   0x3333333333333333ull);

// Puts one field into an otherwise zero text and reads it through its getter into register 0. With
// 7 at bit 12 the first word ends in 7000, and the face texture getter must answer 7, not the
// shifted number.
TEST(FaceKeyTextOps, FieldsReadTheStoredValues) {
  struct Case {
    int32_t opcode;
    uint64_t word0;
    int64_t stored;
  };
  const Case cases[] = {
      {op::face_keys_get_hair, 5, 5},
      {op::face_keys_get_hair, 0, 0},
      {op::face_keys_get_beard, 63ull << 6, 63},
      {op::face_keys_get_face_texture, 7ull << 12, 7},
      {op::face_keys_get_hair_texture, 9ull << 18, 9},
      {op::face_keys_get_hair_color, 31ull << 24, 31},
      {op::face_keys_get_age, 63ull << 30, 63},
      {op::face_keys_get_skin_color, 1ull << 36, 1},
  };
  for (const Case& c : cases) {
    TextWorld w;
    gStringRegisters[1].assign(keysText(c.word0, 0, 0, 0).c_str());
    EXPECT_EQ(w.run({{c.opcode, H::reg(0), 1}}), "");
    EXPECT_EQ(gRegisters[0], c.stored) << c.opcode;
  }
}

// A value is cut to its low six bits, not clamped: hair 64 leaves 0 where a clamp would leave 63,
// and INT32_MIN leaves 0 as well.
TEST(FaceKeyTextOps, SettersChangeOnlyTheirBits) {
  struct Case {
    int32_t opcode;
    int64_t value;
    uint64_t mask;  // the field's bits in word 0
    uint64_t bits;  // what the field holds afterwards
  };
  const Case cases[] = {
      {op::face_keys_set_hair, 5, 63ull, 5ull},
      {op::face_keys_set_hair, 64, 63ull, 0ull},
      {op::face_keys_set_hair, INT32_MIN, 63ull, 0ull},
      {op::face_keys_set_beard, 17, 63ull << 6, 17ull << 6},
      {op::face_keys_set_face_texture, 3, 63ull << 12, 3ull << 12},
      {op::face_keys_set_hair_texture, 62, 63ull << 18, 62ull << 18},
      {op::face_keys_set_hair_color, 63, 63ull << 24, 63ull << 24},
      {op::face_keys_set_age, 31, 63ull << 30, 31ull << 30},
      {op::face_keys_set_skin_color, 1, 63ull << 36, 1ull << 36},
  };
  // The same word 0 as in kBusy, kept as a number so that the expected text can be computed from
  // it.
  const uint64_t word0 = 0x0000012345678945ull;
  for (const Case& c : cases) {
    TextWorld w;
    gStringRegisters[2].assign(kBusy.c_str());
    EXPECT_EQ(w.run({{c.opcode, 2, c.value}}), "");
    // Beard 17 as an example: the low twelve bits 0x945 hold beard 37 and hair 5. Clearing bits
    // 6-11 and putting 17 there gives 0x445, so the first word ends in 78445 and its other digits
    // stay.
    const std::string expected =
        keysText((word0 & ~c.mask) | c.bits, 0x1111111111111111ull, 0x2222222222222222ull, 0x3333333333333333ull);
    EXPECT_EQ(gStringRegisters[2].str(), expected) << c.opcode << " " << c.value;
  }
}

// Three neighbouring fields share one text, and each is read straight after its own setter. 0 and
// 63 are the ends of a six-bit field.
TEST(FaceKeyTextOps, ColourRoundTrips) {
  TextWorld w;
  for (int64_t v : {0, 1, 31, 62, 63}) {
    gStringRegisters[1].assign(keysText(0, 0, 0, 0).c_str());
    w.run({{op::face_keys_set_hair_color, 1, v}, {op::face_keys_get_hair_color, H::reg(0), 1},
           {op::face_keys_set_age, 1, v}, {op::face_keys_get_age, H::reg(1), 1},
           {op::face_keys_set_skin_color, 1, v}, {op::face_keys_get_skin_color, H::reg(2), 1}});
    EXPECT_EQ(gRegisters[0], v);
    EXPECT_EQ(gRegisters[1], v);
    EXPECT_EQ(gRegisters[2], v);
  }
}

TEST(FaceKeyTextOps, MorphKeys) {
  TextWorld w;
  gStringRegisters[1].assign(kBusy.c_str());
  // Three bits cannot hold -7, so finding it afterwards proves that nothing was stored.
  gRegisters[0] = -7;
  // Key 41 is the last: word 2, bits 60-62.
  w.run({{op::face_keys_get_morph_key, H::reg(0), 1, 41}});
  // 41 / 21 is 1 and 41 mod 21 is 20, which gives word 2 and bit 60; the key read there is 2.
  EXPECT_EQ(gRegisters[0], (0x2222222222222222ull >> 60) & 7);
  // The nearest indexes outside 0 to 41. The getter leaves its register alone, the setter leaves
  // the text alone, and neither prints an error.
  for (int64_t index : {42, -1}) {
    gRegisters[0] = -7;
    EXPECT_EQ(w.run({{op::face_keys_get_morph_key, H::reg(0), 1, index}}), "");
    EXPECT_EQ(gRegisters[0], -7) << index;
    EXPECT_EQ(w.run({{op::face_keys_set_morph_key, 1, index, 5}}), "");
    EXPECT_EQ(gStringRegisters[1].str(), kBusy);
  }
  w.run({{op::face_keys_set_morph_key, 1, 41, 5}});
  // The word's top digit goes from 2 to 5. Bit 63 belongs to no key, since 21 keys of 3 bits fill
  // 63 bits, so it has to keep its value.
  const uint64_t word2 = (0x2222222222222222ull & ~(7ull << 60)) | (5ull << 60);
  EXPECT_EQ(gStringRegisters[1].str(),
            keysText(0x0000012345678945ull, 0x1111111111111111ull, word2, 0x3333333333333333ull));
  // Key 0 is word 1's low bits; only the value's low 3 bits are kept.
  w.run({{op::face_keys_set_morph_key, 1, 0, 7}, {op::face_keys_get_morph_key, H::reg(0), 1, 0}});
  EXPECT_EQ(gRegisters[0], 7);
  // 9 is 1001 in binary; its low three bits are 001, so 1 comes back.
  w.run({{op::face_keys_set_morph_key, 1, 0, 9}, {op::face_keys_get_morph_key, H::reg(0), 1, 0}});
  EXPECT_EQ(gRegisters[0], 1);
}

// The setter replaces the whole text, not just one digit: the unreadable words count as zeros, and
// hair 3 is then written into word 0.
TEST(FaceKeyTextOps, ATextThatIsNotKeysReadsAsZeros) {
  TextWorld w;
  gStringRegisters[1].assign("not a face");
  w.run({{op::face_keys_set_hair, 1, 3}});
  EXPECT_EQ(gStringRegisters[1].str(), keysText(3, 0, 0, 0));
}

// The last operand of the troop operations picks the set of keys: 0 is the first, while 1 and 7
// both mean the second. The eight words differ, so a swapped word or set would show.
TEST(FaceKeyTextOps, TroopsAndPlayers) {
  TextWorld w;
  w.game().troops[3].faceKeys1.words = {1, 2, 3, 4};
  w.game().troops[3].faceKeys2.words = {5, 6, 7, 8};
  w.run({{op::str_store_troop_face_keys, 0, 3, 0}, {op::str_store_troop_face_keys, 1, 3, 1},
         {op::troop_set_face_keys, 4, 0, 0}, {op::troop_set_face_keys, 4, 1, 7}});
  EXPECT_EQ(gStringRegisters[0].str(), keysText(1, 2, 3, 4));
  EXPECT_EQ(gStringRegisters[1].str(), keysText(5, 6, 7, 8));
  EXPECT_EQ(w.game().troops[4].faceKeys1, w.game().troops[3].faceKeys1);
  EXPECT_EQ(w.game().troops[4].faceKeys2, w.game().troops[3].faceKeys2);

  gNetServer.players[1].faceKeys.words = {9, 10, 11, 12};
  w.run({{op::str_store_player_face_keys, 5, 1}, {op::player_set_face_keys, 1, 5}});
  EXPECT_EQ(gStringRegisters[5].str(), keysText(9, 10, 11, 12));
  EXPECT_EQ(gNetServer.players[1].faceKeys.words, (std::array<uint64_t, 4>{9, 10, 11, 12}));
  // Player 1 got its own keys back above. String register 0 still holds troop 3's first keys, so
  // this step shows that the words really come from the text.
  w.run({{op::player_set_face_keys, 2, 0}});
  EXPECT_EQ(gNetServer.players[2].faceKeys.words, (std::array<uint64_t, 4>{1, 2, 3, 4}));

  // The whole console is compared here, newline included. No agent was created in this world, so
  // even agent 0 is refused.
  EXPECT_EQ(w.run({{op::str_store_troop_face_keys, 0, 13, 0}}), "SCRIPT ERROR: Invalid Troop ID: 13\n");
  EXPECT_EQ(w.run({{op::troop_set_face_keys, 0, H::str(9), 0}}), "SCRIPT ERROR: Invalid String ID: 9\n");
  EXPECT_EQ(w.run({{op::player_set_face_keys, 0, 0}}), "SCRIPT ERROR: Invalid Player ID: 0\n");
  EXPECT_EQ(w.run({{op::str_store_agent_face_keys, 0, 0}}), "SCRIPT ERROR: Invalid Agent ID: 0\n");
}

// The 21 equals the number of operations used in the tests above: seven getters, seven setters,
// two for morph keys, three that fill a string register and two that read one.
TEST(FaceKeyTextOps, SweepOfTheFamily) {
  TextWorld w;
  EXPECT_EQ(H::sweepFamily("face key texts"), 21);
}

}  // namespace
