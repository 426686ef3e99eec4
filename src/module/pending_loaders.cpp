// Loaders of the files whose records this server does not read yet. Each
// opens its file, reads the header and the record count and accepts only an
// empty table; the record readers replace these one by one.
#include "base/stream.h"
#include "module/module_files.h"
#include "module/module_loaders.h"
#include "module/records.h"

namespace {

// A module file that holds one table: its header when it has one, then the
// record count.
void loadEmptyTable(TextReader& reader, bool hasHeader) {
  if (hasHeader) readFileHeader(reader);
  refuseUnreadRecords(reader, readRecordCount(reader));
  reader.close();
}

void loadEmptyModuleTable(const char* fileName, bool hasHeader) {
  TextReader reader;
  openModuleFile(reader, fileName);
  loadEmptyTable(reader, hasHeader);
}

void loadEmptyModuleTable(const EngineString& fileName, bool hasHeader) {
  loadEmptyModuleTable(fileName.c_str(), hasHeader);
}

}  // namespace

// ---------------------------------------------------------------------------
// Data\ files

void loadItemModifiers() {
  // A fixed table of 43 records without a count; its reader comes with the
  // item records.
  TextReader reader;
  openDataFile(reader, "Data\\item_modifiers.txt");
  reader.close();
}

// ---------------------------------------------------------------------------
// Global tables

void loadSoundsFile() {
  TextReader reader;
  openModuleFile(reader, "sounds.txt");
  readFileHeader(reader);
  // The sound samples, then the sounds, each a count and its records.
  refuseUnreadRecords(reader, readRecordCount(reader));
  refuseUnreadRecords(reader, readRecordCount(reader));
  reader.close();
}

void loadSkinsFile() { loadEmptyModuleTable("skins.txt", true); }
void loadItemKinds() { loadEmptyModuleTable(gItemKindsFileName, true); }

// ---------------------------------------------------------------------------
// The game's records

void loadSkills() { loadEmptyModuleTable("skills.txt", false); }

void loadTroops(std::vector<Troop>& troops) {
  loadEmptyModuleTable(gTroopsFileName, true);
  troops.clear();
}

void loadParties() {
  TextReader reader;
  openModuleFile(reader, gPartiesFileName.c_str());
  readFileHeader(reader);
  // The party pool: its slot count, then the next id and the slots.
  refuseUnreadRecords(reader, readRecordCount(reader));
  reader.close();
}
