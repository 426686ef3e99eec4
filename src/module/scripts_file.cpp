#include "module/scripts_file.h"

#include <utility>
#include <vector>

#include "base/stream.h"
#include "script/hook_scripts.h"
#include "module/module_files.h"
#include "script/scripts_table.h"

void readScriptList(TextReader& reader) {
  readFileHeader(reader);
  // A script takes at least three tokens: its name, its value and the
  // statement count of its body.
  const int32_t count = readRecordCount(reader, 3);
  std::vector<Script> scripts(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    Script& script = scripts[static_cast<size_t>(i)];
    reader.readString(script.name);
    reader.readFloat(script.value);
    script.body.read(reader);
    script.body.name.clear();
    script.body.name.appendFormat("Script [%d] %s", i, script.name.c_str());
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
