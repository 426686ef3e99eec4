/*
 * Reads body-type records from a token stream into Skin values and installs the finished list in
 * gFace. loadSkinsFile opens the module file and consumes its header, loadSkinList sizes the list,
 * and readSkin fills one record strictly in token order, so even tokens that are not kept must be
 * read. Within a record the hair textures have to come before the face textures, because each face
 * texture turns its hair material names into indices through a name-sorted index of them. Skeleton
 * models must be registered before this runs, as a failed lookup is fatal.
 */
#include "module/skin.h"

#include <algorithm>

#include "base/log.h"
#include "base/record_count.h"
#include "base/stream.h"
#include "module/face.h"
#include "module/module_files.h"
#include "module/module_loaders.h"
#include "module/nested_count.h"
#include "scene/resource_manager.h"
#include "scene/sound_table.h"

namespace {

// The fewest tokens of a skin with every count 0.
constexpr int32_t kMinSkinTokens = 18;

// Reading into one reused string moves the reader past exactly count tokens; a count of 0 reads
// nothing.
void skipStrings(TextReader& reader, int32_t count) {
  EngineString ignored;
  for (int32_t i = 0; i < count; ++i) reader.readString(ignored);
}

// The count is checked before the reserve, so a bad one never reaches the allocation. Each string
// is created in the vector first and read in place.
void readStrings(TextReader& reader, std::vector<EngineString>& out) {
  const int32_t count = readNestedCount(reader, 1, sizeof(EngineString));
  out.clear();
  out.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    out.emplace_back();
    reader.readString(out.back());
  }
}

// A full channel of 255 scales to 256, which the minimum brings back to 255; 128 gives 0.252 * 256
// = 64.5, cut to 64.
uint32_t squaredChannel(uint32_t c) {
  const float f = static_cast<float>(c) / 255.0f;
  return std::min<uint32_t>(255u, static_cast<uint32_t>(f * f * 256.0f));
}

// The indices of a skin's hair textures in the order of their names (equal
// names in index order): a face texture's hair materials are looked up in
// it, so that many materials against many textures cost a search each rather
// than a pass over every texture.
std::vector<int32_t> hairTexturesByName(const Skin& skin) {
  std::vector<int32_t> order(skin.hairTextures.size());
  for (size_t h = 0; h < order.size(); ++h) order[h] = static_cast<int32_t>(h);
  std::stable_sort(order.begin(), order.end(), [&skin](int32_t a, int32_t b) {
    return skin.hairTextures[static_cast<size_t>(a)].view() < skin.hairTextures[static_cast<size_t>(b)].view();
  });
  return order;
}

// byName must come from hairTexturesByName for this same skin. With hair textures b, a, b it is 1,
// 0, 2, and a material named b appends the indices 0 and 2.
void readFaceTexture(TextReader& reader, const Skin& skin, const std::vector<int32_t>& byName,
                     SkinFaceTexture& texture) {
  reader.readString(texture.name);
  uint32_t color = 0;
  reader.readUInt32(color);
  texture.color = convertFaceTextureColor(color);
  const int32_t materials = readNestedCount(reader, 1, sizeof(EngineString));
  const int32_t colors = readNestedCount(reader, 1, sizeof(EngineString));
  // Each count may fit by itself while the two tables together do not, so the sum is checked as
  // well. It is formed in 64 bits and capped because two large counts would overflow 32.
  checkNestedCount(reader, static_cast<int32_t>(std::min<int64_t>(int64_t{materials} + colors, INT32_MAX)), 1, sizeof(EngineString));
  EngineString material;
  auto nameOf = [&skin](int32_t h) { return skin.hairTextures[static_cast<size_t>(h)].view(); };
  for (int32_t i = 0; i < materials; ++i) {
    reader.readString(material);
    // The two searches bound the run of equal names. Their comparators take index and name in
    // opposite orders because the two algorithms call them that way round.
    const auto from = std::lower_bound(byName.begin(), byName.end(), material.view(),
                                       [&nameOf](int32_t h, std::string_view name) { return nameOf(h) < name; });
    const auto to = std::upper_bound(from, byName.end(), material.view(),
                                     [&nameOf](std::string_view name, int32_t h) { return name < nameOf(h); });
    // A material without a texture of its name is dropped; its token has already been consumed.
    if (from == to) continue;
    // Every material names its equal textures again: the room the list
    // grows by counts toward the file's tables.
    std::vector<int32_t>& list = texture.hairTextures;
    const size_t size = list.size() + static_cast<size_t>(to - from);
    // Capacity at least doubles, so many small appends cause few moves, and only the added room is
    // checked: needing 5 places with capacity 4 reserves 8 and checks 4.
    if (size > list.capacity()) {
      const size_t room = std::max(size, 2 * list.capacity());
      checkRecordTableBytes(reader, static_cast<int32_t>(std::min<size_t>(room - list.capacity(), INT32_MAX)),
                            sizeof(int32_t));
      list.reserve(room);
    }
    list.insert(list.end(), from, to);
  }
  // The stored count is held to 2..8 whatever the file says: with one colour it is 2 and the
  // second stays white, with ten it is 8.
  texture.hairColorCount = std::clamp(colors, 2, SkinFaceTexture::kMaxHairColors);
  for (int32_t i = 0; i < colors; ++i) {
    uint32_t argb = 0;
    reader.readUInt32(argb);
    // Surplus colours are still read, or the next record's tokens would be taken from the wrong
    // place.
    if (i >= texture.hairColorCount) continue;
    auto& rgba = texture.hairColors[static_cast<size_t>(i)];
    // Alpha is the top byte of the file's value but the last element here: 0xFF804000 becomes
    // about 0.502, 0.251, 0, 1.
    rgba[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    rgba[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    rgba[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    rgba[3] = static_cast<float>(argb >> 24) / 255.0f;
  }
}

}  // namespace

SkinFaceTexture::SkinFaceTexture() {
  // The array has no initializer of its own, so without this fill the entries the file does not
  // give would be indeterminate.
  for (auto& c : hairColors) c.fill(1.0f);
}

// readSkin writes only the voice types the file lists; the others keep this -1.
Skin::Skin() { voices.fill(-1); }

// Alpha is scaled without squaring, unlike the other channels: 0x80FF8000 becomes 0x80FF4000.
uint32_t convertFaceTextureColor(uint32_t argb) {
  const uint32_t a = std::min<uint32_t>(255u, static_cast<uint32_t>(static_cast<float>(argb >> 24) / 255.0f * 256.0f));
  const uint32_t r = squaredChannel((argb >> 16) & 0xFF);
  const uint32_t g = squaredChannel((argb >> 8) & 0xFF);
  const uint32_t b = squaredChannel(argb & 0xFF);
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Expects a freshly constructed Skin: the vectors are replaced, but a voice type missing from the
// file keeps whatever id it had.
void readSkin(Skin& skin, TextReader& reader) {
  reader.readString(skin.id);
  reader.readUInt32(skin.flags);
  skipStrings(reader, 4);  // body, calf, hand and head meshes

  const int32_t keyCount = readNestedCount(reader, 6, sizeof(FaceKeyDefinition));
  skin.faceKeys.assign(static_cast<size_t>(keyCount), FaceKeyDefinition{});
  for (FaceKeyDefinition& key : skin.faceKeys) {
    reader.readString(key.id);
    reader.readInt32(key.value);
    reader.readUInt32(key.flags);
    reader.readFloat(key.firstBound);
    reader.readFloat(key.secondBound);
    reader.readString(key.name);
    underscoresToSpaces(key.name);
  }

  skin.hairMeshCount = readNestedCount(reader, 1, sizeof(EngineString));
  skipStrings(reader, skin.hairMeshCount);
  skin.beardMeshCount = readNestedCount(reader, 1, sizeof(EngineString));
  skipStrings(reader, skin.beardMeshCount);
  readStrings(reader, skin.hairTextures);
  readStrings(reader, skin.beardTextures);

  const int32_t textureCount = readNestedCount(reader, 4, sizeof(SkinFaceTexture));
  skin.faceTextures.assign(static_cast<size_t>(textureCount), SkinFaceTexture{});
  // Built once per skin, after hairTextures is complete, and shared by all its face textures. It
  // holds positions, so hairTextures must not change while it is in use.
  const std::vector<int32_t> byName = hairTexturesByName(skin);
  for (SkinFaceTexture& texture : skin.faceTextures) readFaceTexture(reader, skin, byName, texture);

  const int32_t voiceCount = readNestedCount(reader, 2, sizeof(EngineString));
  EngineString sound;
  for (int32_t i = 0; i < voiceCount; ++i) {
    int32_t type = 0;
    reader.readInt32(type);
    reader.readString(sound);
    // A type outside the array is ignored after both its tokens are read, and a repeated type
    // keeps its last sound.
    if (type >= 0 && type < Skin::kVoiceTypes) skin.voices[static_cast<size_t>(type)] = findSoundId(sound.view());
  }

  EngineString skeletonName;
  reader.readString(skeletonName);
  skin.skeleton = gResourceManager.findSkeletonModel(skeletonName);
  if (skin.skeleton == nullptr) fatalError("Failed to get skeleton model %s", skeletonName.c_str());
  reader.readFloat(skin.scale);
  reader.readInt32(skin.firstValue);
  reader.readInt32(skin.secondValue);

  const int32_t constraintCount = readNestedCount(reader, 3, sizeof(SkinConstraint));
  skin.constraints.assign(static_cast<size_t>(constraintCount), SkinConstraint{});
  for (SkinConstraint& constraint : skin.constraints) {
    reader.readFloat(constraint.floatValue);
    reader.readInt32(constraint.intValue);
    // The operand of sizeof is not evaluated, so indexing the empty vector never happens.
    const int32_t pairs = readNestedCount(reader, 2, sizeof(SkinConstraint{}.pairs[0]));
    constraint.pairs.resize(static_cast<size_t>(pairs));
    for (auto& pair : constraint.pairs) {
      reader.readFloat(pair.first);
      reader.readInt32(pair.second);
    }
  }
}

// The old list is emptied before reading, so skins and skinCount agree throughout, and resetValues
// runs last, with the new list in place.
void loadSkinList(TextReader& reader) {
  gFace.skins.clear();
  gFace.skinCount = 0;
  const int32_t count = readRecordCount(reader, kMinSkinTokens, sizeof(Skin));
  std::vector<Skin> skins(static_cast<size_t>(count));
  for (Skin& skin : skins) readSkin(skin, reader);
  gFace.skins = std::move(skins);
  gFace.skinCount = count;
  gFace.resetValues();
}

void loadSkinsFile() {
  TextReader reader;
  openModuleFile(reader, "skins.txt");
  readFileHeader(reader);
  loadSkinList(reader);
  reader.close();
}
