#include "module/scripts_file.h"

#include <string_view>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/record_count.h"
#include "base/stream.h"
#include "script/hook_scripts.h"
#include "module/module_files.h"
#include "script/scripts_table.h"

namespace {

// A name that is a whole number (an optional '-', then digits only). The
// file is one stream of tokens, so a statement count smaller than the
// statements written leaves the next statement's opcode word where the next
// script's name should be, and a count larger than them takes the next
// script's name as an opcode and goes on shifted: either way a number ends
// up read as a name. Script names are identifiers, never numbers.
bool isNumberToken(const EngineString& token) {
  std::string_view text = token.view();
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

[[noreturn]] void refuseScriptStatements(const TextReader& reader, int32_t number, const EngineString& name) {
  fatalError("Statement count does not match the statements of Script [%d] %s in file: %s", number, name.c_str(),
             reader.fileName().c_str());
}

}  // namespace

void readScriptList(TextReader& reader) {
  readFileHeader(reader);
  // A script takes at least three tokens: its name, its value and the
  // statement count of its body.
  const int32_t count = readRecordCount(reader, 3, sizeof(Script));
  std::vector<Script> scripts(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    Script& script = scripts[static_cast<size_t>(i)];
    reader.readString(script.name);
    if (i > 0 && isNumberToken(script.name)) {
      refuseScriptStatements(reader, i - 1, scripts[static_cast<size_t>(i - 1)].name);
    }
    reader.readFloat(script.value);
    // A negative operand count is an operand where a count was due: the
    // count before it was one too large.
    if (!script.body.read(reader)) refuseScriptStatements(reader, i, script.name);
    script.body.name.clear();
    script.body.name.appendFormat("Script [%d] %s", i, script.name.c_str());
  }
  // Tokens after the last script are statements its count left out; after
  // a count of none, scripts the count left out.
  if (tokenBytesLeft(reader) > 0) {
    if (count == 0) fatalError("Invalid record count %d in file: %s", count, reader.fileName().c_str());
    refuseScriptStatements(reader, count - 1, scripts[static_cast<size_t>(count - 1)].name);
  }
  gScripts = std::move(scripts);
  mapHookScripts();
}

void loadScriptsFile() {
  TextReader reader;
  openModuleFile(reader, "scripts.txt");
  readScriptList(reader);
  reader.close();
}

int32_t findScriptByName(const EngineString& name) {
  for (size_t i = 0; i < gScripts.size(); ++i) {
    if (gScripts[i].name.equalsString(name)) return static_cast<int32_t>(i);
  }
  return -1;
}
