// The module's two trigger files, read onto the campaign clock.
#include "base/clocks.h"
#include "base/stream.h"
#include "module/module_files.h"
#include "module/module_loaders.h"
#include "script/trigger.h"

namespace {

// Reads a trigger list of the module onto the campaign clock.
template <class List>
void loadTriggerFile(List& list, const char* fileName, const char* owner) {
  TextReader reader;
  openModuleFile(reader, fileName);
  readFileHeader(reader);
  list.setClock(kCampaignClock);
  list.read(reader, EngineString(owner));
  reader.close();
}

}  // namespace

void loadGameTriggers(TriggerList& triggers) { loadTriggerFile(triggers, "triggers.txt", "Game"); }

void loadGameSimpleTriggers(SimpleTriggerList& simpleTriggers) {
  loadTriggerFile(simpleTriggers, "simple_triggers.txt", "Simple");
}
