// Skins: the module's body types (skins.txt) with their face texture and
// hair choices, face key definitions, voices and skeleton.
//
// File form of one skin (after the header, the version and an int count):
//   id | u32 flags | body, calf, hand and head mesh names (not kept) |
//   u32 face key definition count, per definition: id, int value,
//     u32 value, float first bound, float second bound, name ('_' to ' ') |
//   int hair mesh count, that many names (not kept) |
//   int beard mesh count, that many names (not kept) |
//   int hair texture count, that many names |
//   int beard texture count, that many names |
//   u32 face texture count, per face texture: name, u32 colour (ARGB),
//     int hair material count m, int hair colour count k, m material names,
//     k u32 colours |
//   int voice count, per voice: int voice type, sound name |
//   skeleton model name | float scale | int, int |
//   int constraint count, per constraint: float, int, u32 pair count and
//     that many (float, int) pairs.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/engine_string.h"

class SkeletonModel;
class TextReader;

struct FaceKeyDefinition {
  EngineString name;
  EngineString id;
  int32_t value = 0;
  float firstBound = 0.0f;
  float secondBound = 0.0f;
  uint32_t flags = 0;
};

struct SkinConstraint {
  std::vector<std::pair<float, int32_t>> pairs;
  int32_t intValue = 0;
  float floatValue = 0.0f;
};

struct SkinFaceTexture {
  static constexpr int32_t kMaxHairColors = 8;

  EngineString name;
  // ARGB with red, green and blue squared towards a linear scale.
  uint32_t color = 0;
  // Indices into the skin's hair textures whose names match the file's hair
  // materials.
  std::vector<int32_t> hairTextures;
  // Red, green, blue, alpha fractions; white where the file gives none.
  std::array<std::array<float, 4>, kMaxHairColors> hairColors;
  // 2 to 8.
  int32_t hairColorCount = 2;

  SkinFaceTexture();
};

struct Skin {
  static constexpr int32_t kVoiceTypes = 8;

  EngineString id;
  uint32_t flags = 0;
  std::vector<FaceKeyDefinition> faceKeys;
  std::vector<SkinConstraint> constraints;
  std::vector<EngineString> hairTextures;
  std::vector<EngineString> beardTextures;
  int32_t hairMeshCount = 0;
  int32_t beardMeshCount = 0;
  std::vector<SkinFaceTexture> faceTextures;
  // Sound id per voice type, -1 when none.
  std::array<int32_t, kVoiceTypes> voices;
  const SkeletonModel* skeleton = nullptr;
  float scale = 1.0f;
  int32_t firstValue = 0;
  int32_t secondValue = 0;
  // ARGB 255, 102, 2, 2 until an operation sets it.
  uint32_t color = 0xFF660202u;

  Skin();
};

// One skin record. A skeleton model that is not registered is the fatal
// "Failed to get skeleton model %s"; a nested count that is negative or
// larger than the file can hold is the fatal "Invalid record count %d in
// file: %s" or "Unexpected End of File while reading file: %s".
void readSkin(Skin& skin, TextReader& reader);

// Replaces the skin list (gFace.skins) with the reader's count and records,
// then resets gFace.
void loadSkinList(TextReader& reader);

// The face texture colour as stored: red, green and blue c become
// min(255, trunc((c / 255)^2 * 256)), alpha a becomes min(255, trunc(a / 255
// * 256)).
uint32_t convertFaceTextureColor(uint32_t argb);
