/*
 * Reads factions from the module file, and saves and restores their changeable part in a savegame.
 * The module loader builds a whole table before it replaces the caller's. A savegame load works on
 * an existing faction and leaves its id, flags and ranks alone. One template serves both reader
 * types, with the bytesLeft overloads hiding their difference; its field order must match that of
 * save.
 */
#include "module/faction.h"

#include <algorithm>

#include "base/language_strings.h"
#include "base/byte_stream.h"
#include "base/log.h"
#include "base/record_count.h"
#include "base/stream.h"
#include "module/module_files.h"
#include "module/nested_count.h"

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

// The bytes a reader still holds after its cursor.
int64_t bytesLeft(const Stream& stream) {
  return static_cast<int64_t>(stream.buffer().length()) - stream.buffer().readPos();
}
int64_t bytesLeft(const ByteReader& in) { return in.bytesLeft(); }

}  // namespace

void Faction::read(Stream& stream, int32_t factionCount) {
  stream.readString(id);
  stream.readString(name);
  underscoresToSpaces(name);
  stream.readUInt32(flags);
  uint32_t argb = 0;
  stream.readUInt32(argb);
  setColor(argb);
  // A relation to every faction: the file's count again, in every record.
  checkRecordTableBytes(stream, factionCount, sizeof(float));
  relations.assign(static_cast<size_t>(factionCount), 0.0f);
  for (float& relation : relations) stream.readFloat(relation);
  rankCount = readNestedCount(stream, 1, sizeof(EngineString));
  ranks.assign(static_cast<size_t>(rankCount), EngineString());
  for (EngineString& rank : ranks) stream.readString(rank);
}

EngineString Faction::displayName() const {
  if (customName == 0) {
    // A renamed faction skips this lookup, since a language string for its id would hide the new
    // name.
    if (const EngineString* text = findLanguageString(id)) return *text;
  }
  return name;
}

void Faction::setColor(uint32_t argb) { colour = argb | kOpaque; }

void Faction::rename(const EngineString& text) {
  name = text;
  customName = 1;
}

void Faction::save(Stream& out, int32_t factionCount) const {
  slots.save(out);
  for (int32_t i = 0; i < factionCount; ++i) {
    // The relation count is not stored, so exactly factionCount floats must go out; missing ones
    // are written as 0.
    out.writeFloat(static_cast<size_t>(i) < relations.size() ? relations[static_cast<size_t>(i)] : 0.0f);
  }
  out.writeString(name);
  out.writeBool(customName != 0);
  out.writeUInt32(colour);
  out.writeInt32(0);
  notes.write(out);
}

void Faction::load(Stream& in, int32_t factionCount) { loadFrom(in, factionCount); }
void Faction::load(ByteReader& in, int32_t factionCount) { loadFrom(in, factionCount); }

template <class In>
void Faction::loadFrom(In& in, int32_t factionCount) {
  uint32_t slotCount = 0;
  in.readUInt32(slotCount);
  // A damaged count never allocates more than the section could hold; the
  // reads past the end then fail the stream.
  const int64_t fits = std::max<int64_t>(bytesLeft(in) / 8, 0);
  // With 40 bytes left, fits is 5, so a slot count of 1000 keeps at most 5 slots.
  const int64_t kept = std::min<int64_t>({static_cast<int64_t>(slotCount), fits, SlotVector::kMaxSlots});
  slots.clear();
  slots.resize(kept);
  for (int32_t i = 0; i < kept; ++i) {
    int64_t value = 0;
    in.readInt64(value);
    slots.set(i, value);
  }
  relations.assign(static_cast<size_t>(std::max(factionCount, 0)), 0.0f);
  for (float& relation : relations) in.readFloat(relation);
  in.readString(name);
  bool custom = false;
  in.readBool(custom);
  customName = custom ? 1 : 0;
  uint32_t argb = 0;
  in.readUInt32(argb);
  setColor(argb);
  int32_t ignored = 0;
  // Reading the unused integer moves the cursor to the start of the notes.
  in.readInt32(ignored);
  notes.read(in);
}

void loadFactions(std::vector<Faction>& factions) {
  TextReader reader;
  openModuleFile(reader, "factions.txt");
  readFileHeader(reader);
  const int32_t count = readRecordCount(reader, 5, sizeof(Faction));
  // Every faction holds a relation to every faction.
  const int64_t needed = static_cast<int64_t>(count) * (static_cast<int64_t>(count) + 5);
  if (needed > tokenBytesLeft(reader)) {
    fatalError("Unexpected End of File while reading file: %s", reader.fileName().c_str());
  }
  std::vector<Faction> table(static_cast<size_t>(count));
  // Each record gets the file's count, which tells it how many relations to read.
  for (Faction& faction : table) faction.read(reader, count);
  factions = std::move(table);
  reader.close();
}
