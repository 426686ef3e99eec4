/*
 * Reads the map icon table, each icon parsing its own fields and then its triggers, whose block
 * names carry the icon's index and id.
 */
#include "module/map_icon.h"

#include "base/clocks.h"
#include "base/record_count.h"
#include "base/stream.h"
#include "module/module_files.h"
#include "module/module_loaders.h"

std::vector<MapIcon> gMapIcons;

void MapIcon::read(Stream& stream, int32_t index) {
  stream.readString(id);
  stream.readUInt32(flags);
  stream.readString(meshName);
  stream.readFloat(scale);
  stream.readInt32(sound);
  for (float& value : offset) stream.readFloat(value);
  EngineString owner;
  owner.appendFormat("Map Icon [%d] %s", index, id.c_str());
  triggers.setClock(kMissionClock);
  triggers.read(stream, owner);
}

void loadMapIcons() {
  TextReader reader;
  openModuleFile(reader, "map_icons.txt");
  readFileHeader(reader);
  const int32_t count = readRecordCount(reader, MapIcon::kMinFileTokens, sizeof(MapIcon));
  std::vector<MapIcon> table(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) table[static_cast<size_t>(i)].read(reader, i);
  // The global table is replaced once the last icon has been read, so it does not hold a half-read
  // list in the meantime.
  gMapIcons = std::move(table);
  reader.close();
}
