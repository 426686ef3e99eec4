/*
 * Keeps texts in tables indexed by number and finds one by number and tag. A table is one arena of
 * bytes plus records of offsets into it; read fills it by adopting the reader's buffer, add by
 * appending copies. getTextById checks the number's range before it reaches a table or register,
 * while the table accessors themselves do not.
 */
#include "module/strings.h"

#include <algorithm>

#include "base/language_strings.h"
#include "base/record_count.h"
#include "base/stream.h"
#include "module/module_files.h"
#include "script/operation.h"
#include "script/text_registers.h"

StringTable gStrings;
StringTable gQuickStrings;

// These are lasting objects because getTextById returns views into them.
const EngineString kUnexistingStringText("Unexisting String!");
const EngineString kInvalidQuickStringText("Invalid Quick-String!");
const EngineString kInvalidStringRegisterText("Invalid String-register!");

void StringTable::clear() {
  records_ = {};
  arena_ = EngineString();
}

// The index must be below size(), as it is not checked.
std::string_view StringTable::id(size_t index) const {
  const Record& r = records_[index];
  return at(r.idBegin, r.idLength);
}

std::string_view StringTable::text(size_t index) const {
  const Record& r = records_[index];
  return at(r.textBegin, r.textLength);
}

// A lookup needs the id as an EngineString, so an empty language table is ruled out first to spare
// building one. A translated result views the language string, not the arena.
std::string_view StringTable::displayText(size_t index) const {
  if (!gLanguageStrings.empty()) {
    if (const EngineString* language = findLanguageString(toEngineString(id(index)))) {
      return language->view();
    }
  }
  return text(index);
}

// Offsets are taken just before each append, and stay right when the arena moves as it grows. In
// an empty table, id ab with text cde gives the record 0, 2, 2, 3.
void StringTable::add(std::string_view id, std::string_view text) {
  Record r{};
  r.idBegin = static_cast<uint32_t>(arena_.length());
  r.idLength = static_cast<uint32_t>(id.size());
  arena_.appendBytes(id.data(), static_cast<int32_t>(id.size()));
  r.textBegin = static_cast<uint32_t>(arena_.length());
  r.textLength = static_cast<uint32_t>(text.size());
  arena_.appendBytes(text.data(), static_cast<int32_t>(text.size()));
  records_.push_back(r);
}

void StringTable::read(TextReader& reader) {
  const int32_t count = readRecordCount(reader, 2, sizeof(Record));
  EngineString& buffer = reader.buffer();
  // Every token is a run of the buffer's own bytes: a record is where its
  // two tokens lie.
  const auto offset = [&buffer](std::string_view token) {
    // An empty token's pointer need not lie in the buffer, so it gets offset 0, harmless with
    // length 0.
    return token.empty() ? 0u : static_cast<uint32_t>(token.data() - buffer.data());
  };
  std::vector<Record> records(static_cast<size_t>(count));
  for (Record& r : records) {
    const std::string_view id = reader.readTokenView();
    const std::string_view text = reader.readTokenView();
    r = Record{offset(id), static_cast<uint32_t>(id.size()), offset(text),
               static_cast<uint32_t>(text.size())};
    // Swapping one byte for another leaves every offset valid. The id keeps its underscores, since
    // displayText looks it up as written.
    char* bytes = buffer.data() + r.textBegin;
    std::replace(bytes, bytes + r.textLength, '_', ' ');
  }
  // Held to the length so that the subtraction below cannot wrap.
  const uint32_t readPos = std::min(buffer.readPos(), static_cast<uint32_t>(buffer.length()));
  // The unread rest must be copied out before the buffer is moved into the arena, because the view
  // points into those bytes.
  EngineString rest = toEngineString(
      std::string_view(buffer.data() + readPos, static_cast<size_t>(buffer.length()) - readPos));
  arena_ = std::move(buffer);
  arena_.setReadPos(0);
  buffer = std::move(rest);
  records_.swap(records);
}

// Registers are returned as they stand, while both tables go through displayText and so may give a
// language string instead.
std::string_view getTextById(int32_t number, int32_t tag) {
  if (tag == kTagPlain) {
    if (number < 0 || number >= kRegisterCount) return kInvalidStringRegisterText.view();
    return gStringRegisters[number].view();
  }
  if (tag == kTagQuickString) {
    if (number < 0 || number >= static_cast<int32_t>(gQuickStrings.size())) {
      return kInvalidQuickStringText.view();
    }
    return gQuickStrings.displayText(static_cast<size_t>(number));
  }
  if (number < 0 || number >= static_cast<int32_t>(gStrings.size())) return kUnexistingStringText.view();
  return gStrings.displayText(static_cast<size_t>(number));
}

void readStringList(TextReader& reader) { gStrings.read(reader); }

void readQuickStringList(TextReader& reader) { gQuickStrings.read(reader); }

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
