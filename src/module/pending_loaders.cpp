// Loaders that have no record file of their own yet: the sounds file (read by
// the sound table).
#include "base/stream.h"
#include "module/module_files.h"
#include "module/module_loaders.h"
#include "module/records.h"
#include "scene/sound_table.h"

// ---------------------------------------------------------------------------
// Global tables

void loadSoundsFile() {
  TextReader reader;
  openModuleFile(reader, "sounds.txt");
  const int32_t version = readFileHeader(reader);
  loadSounds(reader, version);
  reader.close();
}
