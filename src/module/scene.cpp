/*
 * Reads scenes, writes them back as canonical text and derives the checksums that identify them.
 * The content checksum is the CRC-32 of that text and is cached, so code that changes a field used
 * in the text must call dropContentChecksum. Entry records are separate from the file data and
 * come into being when entry is first called.
 */
#include "module/scene.h"

#include <zlib.h>

#include <charconv>

#include "base/log.h"
#include "base/record_count.h"
#include "base/stream.h"
#include "base/text_utils.h"
#include "module/module_files.h"
#include "module/nested_count.h"

namespace {

// "%f" without the process locale: six decimals, '.' as the point.
void appendFixed(EngineString& text, float value) {
  // The longest float has a sign, 39 digits, a point and 6 decimals, 47 characters, so 64 are
  // enough. to_chars adds no terminator, hence the length from result.ptr.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<double>(value),
                                    std::chars_format::fixed, 6);
  text.appendBytes(buffer, static_cast<int32_t>(result.ptr - buffer));
}

}  // namespace

void Scene::read(Stream& stream) {
  // Only the troops are emptied; teams, groups and value of existing entry records stay.
  for (SceneEntryRecord& record : entries_) record.troops.clear();
  stream.readString(id);
  stream.readString(name);
  stream.readUInt32(flags);
  stream.readString(meshText);
  stream.readString(bodyText);
  for (float& bound : bounds) stream.readFloat(bound);
  stream.readFloat(waterLevel);
  stream.readString(terrainCode);

  int32_t passages = 0;
  stream.readInt32(passages);
  if (passages > kMaxPassages) {
    fatalError("Number of passages for site %s exceeds %d.", id.c_str(), kMaxPassages);
  }
  if (passages < 0) {
    fatalError("Invalid record count %d in file: %s", passages, stream.fileName().c_str());
  }
  for (int32_t i = 0; i < passages; ++i) {
    // Read to move past the token, as the list count comes after the passages.
    int32_t ignored = 0;
    stream.readInt32(ignored);
  }

  listCount = readNestedCount(stream, 1, sizeof(int32_t));
  // Every value of the list is read so that the next fields stay in place;
  // only the first 16 fit the record.
  for (int32_t i = 0; i < listCount; ++i) {
    int32_t value = 0;
    stream.readInt32(value);
    if (i < kMaxListValues) listValues[static_cast<size_t>(i)] = value;
  }
  stream.readString(outerTerrain);
  contentChecksum_ = 0;
  objectChecksum = 0;
}

EngineString Scene::toText() const {
  EngineString text;
  // The flags print as a signed number, so 0xFFFFFFFF becomes -1; this form is part of the
  // checksummed text.
  text.appendFormat("%s %s %d %s %s ", id.c_str(), name.c_str(), static_cast<int32_t>(flags), meshText.c_str(),
                    bodyText.c_str());
  for (float bound : bounds) {
    appendFixed(text, bound);
    text.appendChar(' ');
  }
  appendFixed(text, waterLevel);
  // The 0 stands where the file has its passage count, since passages are not kept. The full list
  // count is written even when fewer values follow: a list of 20 gives 20 and then 16 values.
  text.appendFormat(" %s\n%d\n%d", terrainCode.c_str(), 0, listCount);
  const int32_t kept = listCount < kMaxListValues ? listCount : kMaxListValues;
  for (int32_t i = 0; i < kept; ++i) text.appendFormat(" %d", listValues[static_cast<size_t>(i)]);
  text.appendChar('\n');
  text.append(outerTerrain);
  return text;
}

uint64_t Scene::contentChecksum() {
  // 0 means not computed, so a text whose CRC is 0 is worked out again at each call, with the same
  // result.
  if (contentChecksum_ != 0) return contentChecksum_;
  const EngineString text = toText();
  uLong crc = ::crc32(0L, Z_NULL, 0);
  crc = ::crc32(crc, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.length()));
  contentChecksum_ = static_cast<uint32_t>(crc);
  return contentChecksum_;
}

void Scene::sceneObjectPath(const EngineString& modulePath) {
  objectPath = modulePath;
  objectPath.appendFormat("SceneObj\\%s.sco", id.c_str());
  // The path is built from id, so the record must be read first.
  objectChecksum = computeFileCrc32(objectPath.c_str());
  objectFlag = 1;
}

void Scene::resetEntryRecords() {
  for (int32_t i = 0; i < kEntryRecordCount; ++i) {
    // Going through entry builds the 128 records if the scene has none yet.
    SceneEntryRecord& record = entry(i);
    record.troops.clear();
    record.value = -53453;
  }
}

SceneEntryRecord& Scene::entry(int32_t index) {
  // The index is not checked here; the caller keeps it within 0 to 127.
  if (entries_.empty()) entries_.resize(kEntryRecordCount);
  return entries_[static_cast<size_t>(index)];
}

int32_t loadScenes(std::vector<Scene>& scenes) {
  TextReader reader;
  openModuleFile(reader, "scenes.txt");
  readFileHeader(reader);
  const int32_t count = readRecordCount(reader, Scene::kMinFileTokens, sizeof(Scene));
  // One default record more than the file holds; it is never read.
  std::vector<Scene> table(static_cast<size_t>(count) + 1);
  for (int32_t i = 0; i < count; ++i) table[static_cast<size_t>(i)].read(reader);
  scenes = std::move(table);
  reader.close();
  // For 3 scenes this returns 3 while the table holds 4 elements, so the table's size is not the
  // scene count.
  return count;
}
