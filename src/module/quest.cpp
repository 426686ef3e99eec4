/*
 * Reads the quest records into a table the caller owns, and resolves their shown texts. Each
 * record keeps its stored name and text beside the localised copies taken while loading, so a
 * later change of language strings does not reach those copies.
 */
#include "module/quest.h"

#include "base/language_strings.h"
#include "base/record_count.h"
#include "base/stream.h"
#include "module/module_files.h"

void Quest::read(Stream& stream) {
  stream.readString(id);
  stream.readString(name);
  underscoresToSpaces(name);
  stream.readUInt32(flags);
  stream.readString(text);
  underscoresToSpaces(text);
  // Must follow the reads above: both lookups use id and fall back to text or name.
  description = descriptionText();
  shownName = displayName();
}

EngineString Quest::displayName() const {
  if (const EngineString* found = findLanguageString(id)) return *found;
  return name;
}

EngineString Quest::descriptionText() const {
  if (const EngineString* found = findLanguageString(EngineString::concatCString(id, "_text"))) return *found;
  return text;
}

void loadQuests(std::vector<Quest>& quests) {
  TextReader reader;
  openModuleFile(reader, "quests.txt");
  readFileHeader(reader);
  // The 4 tokens are id, name, flags and text.
  const int32_t count = readRecordCount(reader, 4, sizeof(Quest));
  std::vector<Quest> table(static_cast<size_t>(count));
  for (Quest& quest : table) quest.read(reader);
  quests = std::move(table);
  reader.close();
}
