// Faces: the compact face keys, the global face they are decoded into and
// encoded from, and the two face generators.
//
// FaceKeys layout, word 0: bits 0-5 hair + 1 (0 none), 6-11 beard + 1,
// 12-17 face texture, 18-23 hair texture, 24-29 hair colour, 30-35 age,
// 36-41 skin colour (fractions x 63). Words 1-3: 63 morph keys of 3 bits,
// key i in word 1 + i / 21 at bit 3 (i mod 21); bit 63 stays 0. Text form:
// "%.16llx" of the four words in order.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/engine_string.h"
#include "module/skin.h"

struct FaceKeys {
  static constexpr int32_t kMorphKeys = 63;

  std::array<uint64_t, 4> words{};

  int32_t hair() const { return static_cast<int32_t>(field(0)) - 1; }
  int32_t beard() const { return static_cast<int32_t>(field(6)) - 1; }
  int32_t faceTexture() const { return static_cast<int32_t>(field(12)); }
  int32_t hairTexture() const { return static_cast<int32_t>(field(18)); }
  int32_t hairColorKey() const { return static_cast<int32_t>(field(24)); }
  int32_t ageKey() const { return static_cast<int32_t>(field(30)); }
  int32_t skinColorKey() const { return static_cast<int32_t>(field(36)); }
  int32_t morphKey(int32_t i) const;

  // Store v (+1 for hair and beard) masked to 6 bits.
  void setHair(int32_t v) { setField(0, static_cast<uint64_t>(v + 1)); }
  void setBeard(int32_t v) { setField(6, static_cast<uint64_t>(v + 1)); }
  void setFaceTexture(int32_t v) { setField(12, static_cast<uint64_t>(v)); }
  void setHairTexture(int32_t v) { setField(18, static_cast<uint64_t>(v)); }
  // trunc(v x 63) & 63.
  void setHairColor(float v) { setField(24, fractionKey(v)); }
  void setAge(float v) { setField(30, fractionKey(v)); }
  void setSkinColor(float v) { setField(36, fractionKey(v)); }
  // Key i = n & 7, n = 7 v rounded with an exact half going down.
  void setMorphKey(int32_t i, float v);

  EngineString toText() const;
  // Takes only a text of exactly 64 hexadecimal characters; anything else
  // leaves the keys unchanged. False when the keys stayed.
  bool fromText(std::string_view text);

  bool operator==(const FaceKeys&) const = default;

 private:
  uint64_t field(int32_t shift) const { return (words[0] >> shift) & 63u; }
  void setField(int32_t shift, uint64_t v) { words[0] = (words[0] & ~(63ull << shift)) | ((v & 63u) << shift); }
  static uint64_t fractionKey(float v) { return static_cast<uint64_t>(static_cast<int64_t>(v * 63.0f)); }
};

class Face {
 public:
  int32_t beard = -1;
  int32_t hair = -1;
  int32_t skin = 0;
  int32_t hairTexture = 0;
  int32_t faceTexture = 0;
  std::vector<Skin> skins;
  int32_t skinCount = 0;
  std::array<float, FaceKeys::kMorphKeys> morphs;
  float age = 0.3f;
  float hairColor = 0.5f;

  Face();

  // Beard and hair -1, skin, hair and face texture 0, morphs 0.5, age 0.3,
  // hair colour 0.5; the skins stay.
  void resetValues();
  // The selected skin, or null when there is none.
  const Skin* selectedSkin() const;

  void fromKeys(const FaceKeys& keys);
  void toKeys(FaceKeys& keys) const;
  // skin clamped to the skin list; seed -1: fromKeys(keys1); otherwise the
  // seeded face between the two key sets.
  void setFromKeys(int32_t skinIndex, int32_t seed, const FaceKeys& keys1, const FaceKeys& keys2);
};

// The global face; its skin list is the module's skins.
extern Face gFace;

// The face between two key sets, drawn from the seeded generator
// x = x * 31313759 + 485863250 (32 bits): the same seed, skin and keys give
// the same face.
void faceFromKeys(Face& face, const FaceKeys& keys1, const FaceKeys& keys2, int32_t seed);

// The same interpolation with rand(); the result is encoded into keys1.
void generateTroopFaces(FaceKeys& keys1, const FaceKeys& keys2);
