// module.ini: any file's usable lines apply without harm, with the legacy
// keys switched on; every value they write into the module options document
// is an engine setting of the catalogue under its own section, and resource
// lines reach the resource loader (a stub here) with the value as the name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "settings/config.h"
#include "settings/config_catalogue.h"
#include "settings/ini_document.h"
#include "settings/module_ini.h"

namespace {

int32_t gResourceCalls = 0;

bool countResource(const EngineString& /*name*/, bool /*common*/, bool /*retry*/) {
  ++gResourceCalls;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::writeInput("module.ini", fuzz::asText(data, size));
  std::vector<EngineString> lines;
  fuzz::require(readIniLines(EngineString(path.c_str()), lines), "a readable module.ini opens");
  bLoadModuleIniOptions = true;
  IniDocument moduleOptions;
  gResourceCalls = 0;
  for (const EngineString& line : lines) {
    fuzz::require(!line.empty() && line.data()[0] != ' ' &&
                      line.data()[line.length() - 1] != ' ' && line.findChar('#', 0) < 0,
                  "usable lines are trimmed, cut at '#' and never empty");
    applyModuleIniLine(line, moduleOptions, countResource);
  }
  fuzz::require(gResourceCalls <= static_cast<int32_t>(lines.size()),
                "at most one resource load per line");
  for (const auto& [section, keys] : moduleOptions.sections)
    for (const auto& [key, value] : keys)
      fuzz::require(findSetting(section.c_str(), key.c_str()) != nullptr,
                    "legacy keys write only settings of the catalogue");
  return 0;
}
