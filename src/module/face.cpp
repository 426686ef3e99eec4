/*
 * Converts between packed face keys and face values, and blends two key sets into one random face.
 * Decoding checks hair, beard and texture numbers against the face's selected skin, so the skin
 * must be chosen first. Both generators share one interpolation template and differ only in where
 * the draws come from: a seeded generator or the process-wide random functions. For a seeded face
 * the number and order of draws are part of the result, so reordering them changes existing faces.
 */
#include "base/random.h"
#include "module/face.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "platform/process.h"

Face gFace;

namespace {

// floor(y), plus 1 when the fraction is above 0.5.
int32_t roundHalfDown(float y) {
  // 2.5 gives 2 and 2.51 gives 3; -0.5 gives -1, since floor goes down.
  const float f = std::floor(y);
  return static_cast<int32_t>(f) + (y - f > 0.5f ? 1 : 0);
}

int32_t morphKeyCount(const Skin* skin) {
  // The cap keeps loops over the skin's keys inside the 63 morph values.
  return skin == nullptr ? 0 : std::min(static_cast<int32_t>(skin->faceKeys.size()), FaceKeys::kMorphKeys);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The draws of one face interpolation.
class SeededDraws {
 public:
  // The seed is stepped once here and again before the first draw, so the first value comes from
  // the second step.
  explicit SeededDraws(uint32_t seed) : x_(seed * 31313759u + 485863250u) {}
  float unit() {
    step();
    return static_cast<float>(x_ % 15817u) / 15817.0f;
  }
  int32_t entry(int32_t length) {
    step();
    // The length must not be 0; interpolate checks for an empty list before it asks.
    return static_cast<int32_t>(x_ % static_cast<uint32_t>(length));
  }

 private:
  void step() { x_ = x_ * 31313759u + 485863250u; }
  uint32_t x_;
};

class RandDraws {
 public:
  float unit() { return randomUnitFloat(); }
  // A list of one entry takes no rand() call here, whereas SeededDraws steps for every entry.
  int32_t entry(int32_t length) { return length >= 2 ? platform::cRand() % length : 0; }
};

// The values of a decoded face, without its skin list.
struct FaceValues {
  int32_t hair;
  int32_t beard;
  int32_t faceTexture;
  int32_t hairTexture;
  float age;
  float hairColor;
  std::array<float, FaceKeys::kMorphKeys> morphs;

  explicit FaceValues(const Face& f)
      : hair(f.hair), beard(f.beard), faceTexture(f.faceTexture), hairTexture(f.hairTexture), age(f.age),
        hairColor(f.hairColor), morphs(f.morphs) {}
};

// Steps 2 to 7 of the interpolation: A are keys1's values, B keys2's.
template <class Draws>
void interpolate(Face& face, const FaceKeys& keys1, const FaceKeys& keys2, Draws& draws) {
  // The face itself is the scratch space, so the first values are copied out before the second
  // decode overwrites them. Morphs past the skin's key count are not decoded; both copies hold the
  // old value there and the blend keeps it.
  face.fromKeys(keys1);
  const FaceValues a(face);
  face.fromKeys(keys2);
  const FaceValues b(face);
  // From -1 to 3 with a draw of 0.6: 2.4 rounds to 2, which gives 1.
  const auto between = [&](int32_t from, int32_t to) { return from + roundHalfDown(draws.unit() * static_cast<float>(to - from)); };
  const int32_t hair = between(a.hair, b.hair);
  const int32_t beard = between(a.beard, b.beard);
  const int32_t faceTexture = between(a.faceTexture, b.faceTexture);
  const Skin* skin = face.selectedSkin();
  const std::vector<int32_t>* hairList = nullptr;
  if (skin != nullptr && faceTexture >= 0 && faceTexture < static_cast<int32_t>(skin->faceTextures.size())) {
    hairList = &skin->faceTextures[static_cast<size_t>(faceTexture)].hairTextures;
  }
  int32_t hairTexture = 0;
  // With the seeded generator either branch takes exactly one draw, so the age, colour and morph
  // draws after it do not shift.
  if (hairList != nullptr && !hairList->empty()) {
    hairTexture = (*hairList)[static_cast<size_t>(draws.entry(static_cast<int32_t>(hairList->size())))];
  } else {
    hairTexture = between(a.hairTexture, -1);
  }
  const float age = a.age + draws.unit() * (b.age - a.age);
  const float hairColor = a.hairColor + draws.unit() * (b.hairColor - a.hairColor);
  std::array<float, FaceKeys::kMorphKeys> morphs;
  for (int32_t i = 0; i < FaceKeys::kMorphKeys; ++i) {
    const float u1 = draws.unit();
    const float u2 = draws.unit();
    const size_t k = static_cast<size_t>(i);
    // The mean of two draws favours the middle: 0.2 and 0.6 move the morph 0.4 of the way.
    morphs[k] = a.morphs[k] + (u1 + u2) * 0.5f * (b.morphs[k] - a.morphs[k]);
  }
  face.hair = hair;
  face.beard = beard;
  face.faceTexture = faceTexture;
  face.hairTexture = hairTexture;
  face.age = age;
  face.hairColor = hairColor;
  face.morphs = morphs;
}

}  // namespace

int32_t FaceKeys::morphKey(int32_t i) const {
  // Key 25 lies in word 2 at bit 12: 25 / 21 is 1, and 3 * 4 is 12.
  return static_cast<int32_t>((words[static_cast<size_t>(1 + i / 21)] >> (3 * (i % 21))) & 7u);
}

void FaceKeys::setMorphKey(int32_t i, float v) {
  // 0.5 becomes 3.5 and is stored as 3, which decodes to 3/7.
  const uint64_t key = static_cast<uint64_t>(roundHalfDown(7.0f * v)) & 7u;
  uint64_t& word = words[static_cast<size_t>(1 + i / 21)];
  const int32_t shift = 3 * (i % 21);
  word = (word & ~(7ull << shift)) | (key << shift);
}

EngineString FaceKeys::toText() const {
  char text[65];
  std::snprintf(text, sizeof(text), "%.16" PRIx64 "%.16" PRIx64 "%.16" PRIx64 "%.16" PRIx64, words[0], words[1],
                words[2], words[3]);
  return EngineString(text);
}

bool FaceKeys::fromText(std::string_view text) {
  if (text.size() != 64) return false;
  // Digits collect in a local array so that a bad character late in the text cannot leave
  // half-written keys.
  std::array<uint64_t, 4> read{};
  for (size_t i = 0; i < 64; ++i) {
    const int v = hexValue(text[i]);
    if (v < 0) return false;
    read[i / 16] = (read[i / 16] << 4) | static_cast<uint64_t>(v);
  }
  words = read;
  return true;
}

Face::Face() { resetValues(); }

void Face::resetValues() {
  beard = -1;
  hair = -1;
  skin = 0;
  hairTexture = 0;
  faceTexture = 0;
  morphs.fill(0.5f);
  age = 0.3f;
  hairColor = 0.5f;
}

const Skin* Face::selectedSkin() const {
  if (skin < 0 || skin >= static_cast<int32_t>(skins.size())) return nullptr;
  return &skins[static_cast<size_t>(skin)];
}

void Face::fromKeys(const FaceKeys& keys) {
  const Skin* s = selectedSkin();
  const int32_t hairMeshes = s != nullptr ? s->hairMeshCount : 0;
  const int32_t beardMeshes = s != nullptr ? s->beardMeshCount : 0;
  const int32_t faceTextures = s != nullptr ? static_cast<int32_t>(s->faceTextures.size()) : 0;
  const int32_t hairTextures = s != nullptr ? static_cast<int32_t>(s->hairTextures.size()) : 0;
  // A number the skin does not have becomes -1 for hair and beard, but 0 for the textures.
  hair = keys.hair() < hairMeshes ? keys.hair() : -1;
  beard = keys.beard() < beardMeshes ? keys.beard() : -1;
  faceTexture = keys.faceTexture() < faceTextures ? keys.faceTexture() : 0;
  hairTexture = keys.hairTexture() < hairTextures ? keys.hairTexture() : 0;
  hairColor = static_cast<float>(keys.hairColorKey()) / 63.0f;
  age = static_cast<float>(keys.ageKey()) / 63.0f;
  const int32_t n = morphKeyCount(s);
  for (int32_t i = 0; i < n; ++i) morphs[static_cast<size_t>(i)] = static_cast<float>(keys.morphKey(i)) / 7.0f;
}

void Face::toKeys(FaceKeys& keys) const {
  // Clearing first leaves the skin colour and the morph keys past the skin's count at 0, whatever
  // the keys held before.
  keys.words = {};
  keys.setHair(hair);
  keys.setBeard(beard);
  keys.setFaceTexture(faceTexture);
  keys.setHairTexture(hairTexture);
  keys.setHairColor(hairColor);
  keys.setAge(age);
  const int32_t n = morphKeyCount(selectedSkin());
  for (int32_t i = 0; i < n; ++i) keys.setMorphKey(i, morphs[static_cast<size_t>(i)]);
}

void Face::setFromKeys(int32_t skinIndex, int32_t seed, const FaceKeys& keys1, const FaceKeys& keys2) {
  // The inner max keeps the upper bound at 0 for an empty skin list; std::clamp needs low <= high.
  skin = std::clamp(skinIndex, 0, std::max(skinCount - 1, 0));
  if (seed == -1) {
    fromKeys(keys1);
  } else {
    faceFromKeys(*this, keys1, keys2, seed);
  }
}

void faceFromKeys(Face& face, const FaceKeys& keys1, const FaceKeys& keys2, int32_t seed) {
  SeededDraws draws(static_cast<uint32_t>(seed));
  interpolate(face, keys1, keys2, draws);
}

void generateTroopFaces(FaceKeys& keys1, const FaceKeys& keys2) {
  RandDraws draws;
  // keys1 is an input here and is overwritten only afterwards. The blend uses the skin gFace has
  // selected and leaves its result in gFace.
  interpolate(gFace, keys1, keys2, draws);
  gFace.toKeys(keys1);
}
