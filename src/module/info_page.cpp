/*
 * Loads the optional info pages into a table supplied by the caller, and picks the name to show
 * for a page.
 */
#include "module/info_page.h"

#include "base/language_strings.h"
#include "base/paths.h"
#include "base/record_count.h"
#include "base/stream.h"
#include "module/module_files.h"

void InfoPage::read(Stream& stream) {
  stream.readString(id);
  stream.readString(name);
  underscoresToSpaces(name);
  stream.readString(text);
  underscoresToSpaces(text);
}

EngineString InfoPage::displayName() const {
  // Looked up on each call, so the stored name serves only while the language strings have no
  // entry for the id.
  if (const EngineString* found = findLanguageString(id)) return *found;
  return name;
}

void loadInfoPages(std::vector<InfoPage>& pages) {
  // Cleared before the file is opened, so a failed open leaves no old pages.
  pages.clear();
  TextReader reader;
  if (!tryOpenModuleFile(reader, "info_pages.txt")) {
    warnFileRefusal();
    return;
  }
  readFileHeader(reader);
  const int32_t count = readRecordCount(reader, 3, sizeof(InfoPage));
  std::vector<InfoPage> table(static_cast<size_t>(count));
  for (InfoPage& page : table) page.read(reader);
  pages = std::move(table);
  reader.close();
}
