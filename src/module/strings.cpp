#include "module/strings.h"

#include "base/language_strings.h"
#include "base/stream.h"
#include "module/module_files.h"
#include "script/operation.h"
#include "script/text_registers.h"

std::vector<StringRecord> gStrings;
std::vector<StringRecord> gQuickStrings;

const EngineString kUnexistingStringText("Unexisting String!");
const EngineString kInvalidQuickStringText("Invalid Quick-String!");
const EngineString kInvalidStringRegisterText("Invalid String-register!");

const EngineString& StringRecord::displayText() const {
  if (const EngineString* language = findLanguageString(id)) return *language;
  return text;
}

const EngineString& getTextById(int32_t number, int32_t tag) {
  if (tag == kTagPlain) {
    if (number < 0 || number >= kRegisterCount) return kInvalidStringRegisterText;
    return gStringRegisters[number];
  }
  if (tag == kTagQuickString) {
    if (number < 0 || number >= static_cast<int32_t>(gQuickStrings.size())) {
      return kInvalidQuickStringText;
    }
    return gQuickStrings[static_cast<size_t>(number)].displayText();
  }
  if (number < 0 || number >= static_cast<int32_t>(gStrings.size())) return kUnexistingStringText;
  return gStrings[static_cast<size_t>(number)].displayText();
}

namespace {

void readStringRecords(TextReader& reader, std::vector<StringRecord>& table) {
  int32_t count = readRecordCount(reader, 2);
  std::vector<StringRecord> records(static_cast<size_t>(count));
  for (StringRecord& record : records) {
    reader.readString(record.id);
    reader.readString(record.text);
    underscoresToSpaces(record.text);
  }
  table.swap(records);
}

}  // namespace

void readStringList(TextReader& reader) { readStringRecords(reader, gStrings); }

void readQuickStringList(TextReader& reader) { readStringRecords(reader, gQuickStrings); }

void loadStringsFile() {
  TextReader reader;
  openModuleFile(reader, "strings.txt");
  readFileHeader(reader);
  readStringList(reader);
  reader.close();
}

void loadQuickStringsFile() {
  TextReader reader;
  openModuleFile(reader, "quick_strings.txt");
  readQuickStringList(reader);
  reader.close();
}
