/*
 * Reads mission templates with their spawn groups and triggers, and lets both be changed at run
 * time. A spawn group keeps the file's values beside the current ones; read() fills the loaded set
 * and calls restore() to copy it over, and restoreSpawnGroups() repeats that copy later. Triggers
 * added through addTrigger() are not undone by it.
 */
#include "module/mission_template.h"

#include <algorithm>

#include "base/clocks.h"
#include "base/log.h"
#include "base/record_count.h"
#include "base/stream.h"
#include "module/module_files.h"
#include "module/nested_count.h"
#include "module/module_loaders.h"

std::vector<MissionTemplate> gMissionTemplates;

void SpawnGroup::read(Stream& stream) {
  stream.readInt32(entryPoint);
  // An entry point of 200 becomes 127 and -5 becomes 0.
  entryPoint = std::clamp(entryPoint, 0, kMaxEntryPoint);
  stream.readUInt32(spawnFlags);
  stream.readUInt32(loadedAlterFlags);
  stream.readUInt32(aiFlags);
  stream.readInt32(troopCount);
  stream.readInt32(loadedOverrideCount);
  // Both count checks must precede the loop below, which uses the count to index an array of 10.
  if (loadedOverrideCount > kMaxOverrides) {
    fatalError("Too many item overrides: %d (max: %d)", loadedOverrideCount, kMaxOverrides);
  }
  if (loadedOverrideCount < 0) {
    fatalError("Invalid record count %d in file: %s", loadedOverrideCount, stream.fileName().c_str());
  }
  loadedOverrides.fill(-1);
  for (int32_t i = 0; i < loadedOverrideCount; ++i) stream.readInt32(loadedOverrides[static_cast<size_t>(i)]);
  restore();
}

void SpawnGroup::restore() {
  alterFlags = loadedAlterFlags;
  overrideCount = loadedOverrideCount;
  overrides = loadedOverrides;
}

void MissionTemplate::read(Stream& stream, int32_t index) {
  stream.readString(id);
  stream.readString(name);
  stream.readUInt32(flags);
  int32_t type = 0;
  // Read into a local just to move past the token, so that the description is read from the right
  // place.
  stream.readInt32(type);
  stream.readString(description);
  underscoresToSpaces(description);
  spawnGroupCount = readNestedCount(stream, SpawnGroup::kMinFileTokens, sizeof(SpawnGroup));
  spawnGroups.assign(static_cast<size_t>(spawnGroupCount), SpawnGroup());
  for (SpawnGroup& group : spawnGroups) group.read(stream);

  EngineString owner;
  // Needs the id, so it comes after the fields above.
  owner.appendFormat("Mission Template [%d] %s", index, id.c_str());
  triggers.setClock(kMissionClock);
  triggers.read(stream, owner);
}

void MissionTemplate::restoreSpawnGroups() {
  for (SpawnGroup& group : spawnGroups) group.restore();
}

int32_t MissionTemplate::addTrigger(int32_t templateIndex, const Trigger& trigger, const EngineString& suffix) {
  const int32_t n = triggers.add(trigger);
  // The names contain the new trigger's index, known once add() has returned. Each is cleared
  // first because appendFormat() adds to the text already there.
  Trigger& added = triggers.at(n);
  added.conditions.name.clear();
  added.conditions.name.appendFormat("Mission Template [%d] %s Trigger [%d] Conditions%s", templateIndex,
                                     id.c_str(), n, suffix.c_str());
  added.consequences.name.clear();
  added.consequences.name.appendFormat("Mission Template [%d] %s Trigger [%d] Consequences%s", templateIndex,
                                       id.c_str(), n, suffix.c_str());
  return n;
}

void loadMissionTemplates() {
  TextReader reader;
  openModuleFile(reader, "mission_templates.txt");
  readFileHeader(reader);
  const int32_t count = readRecordCount(reader, MissionTemplate::kMinFileTokens, sizeof(MissionTemplate));
  std::vector<MissionTemplate> table(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) table[static_cast<size_t>(i)].read(reader, i);
  // Swapped in after the last record, so the global table is not seen half filled.
  gMissionTemplates = std::move(table);
  reader.close();
}
