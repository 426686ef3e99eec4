// The process command line: any text parses into the option map, and the
// line rebuilt from the map (as a relaunch hands it to the new process,
// without its leading blanks) parses back into the same map. Words before
// the first option that are all blank leave an empty entry under the empty
// key, which carries nothing and is left out of the comparison.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/server_app.h"
#include "fuzz_input.h"

namespace {

void dropEmptyLooseEntry(OptionMap& options) {
  auto loose = options.find(EngineString());
  if (loose != options.end() && loose->second.empty()) options.erase(loose);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The line joins the process's arguments, which are C strings: it holds no
  // zero byte.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const EngineString line(text.c_str());
  ServerApp app;
  app.parseCommandLine(line);
  dropEmptyLooseEntry(app.options);

  std::string rebuilt = app.buildCommandLine().str();
  rebuilt.erase(0, std::min(rebuilt.find_first_not_of(' '), rebuilt.size()));
  ServerApp again;
  again.parseCommandLine(EngineString(rebuilt.c_str()));
  dropEmptyLooseEntry(again.options);
  fuzz::require(again.options == app.options, "the rebuilt line parses into the same options");
  return 0;
}
