// The savegame sections of the trigger and simple trigger lists. The first
// byte picks the list (low bit) and how many triggers the module gave it
// (the next four bits), the rest is the section as a binary stream holds it.
//
// Properties: a section either loads or stops with the list's own "Load
// error: ..." text for a count above the list's; the list keeps its
// triggers; the values loaded are the values saved again.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/stream.h"
#include "fuzz_input.h"
#include "script/trigger.h"

namespace {

template <class List>
std::string savedBytes(const List& list, const EngineString& path) {
  BinaryWriter writer;
  if (!writer.open(path)) fuzz::propertyFailed("cannot write the saved section");
  list.saveState(writer);
  return writer.buffer().str();
}

// The stored count of a section, or 0 when it holds less than four bytes.
int32_t storedCount(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                              static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24);
}

template <class List, class Trigger>
void run(const uint8_t* section, size_t size, int32_t triggers, const char* loadError,
         const EngineString& path, const EngineString& again) {
  List list;
  for (int32_t i = 0; i < triggers; ++i) list.add(Trigger{});
  const std::string before = savedBytes(list, again);

  BinaryReader reader;
  reader.open(path);
  fuzz::FatalErrorsThrow fatalErrorsThrow;
  try {
    list.loadState(reader);
  } catch (const fuzz::FatalErrorThrown&) {
    if (!fuzz::startsWith(gFatalErrorText, loadError) || storedCount(section, size) <= triggers) {
      fuzz::propertyFailed(gFatalErrorText.c_str());
    }
    return;
  }
  if (list.count() != triggers) fuzz::propertyFailed("loading changed the number of triggers");
  // The values read replace the front of the list's saved form, byte for
  // byte (a section cut short reads zeros and is not compared).
  const std::string after = savedBytes(list, again);
  if (after.size() != before.size()) fuzz::propertyFailed("the saved section changed its size");
  if (reader.isOk()) {
    const size_t consumed = reader.buffer().readPos() - 4u;
    if (after.compare(4, consumed, reinterpret_cast<const char*>(section) + 4, consumed) != 0) {
      fuzz::propertyFailed("a loaded value does not save as it was read");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool simple = (data[0] & 1) != 0;
  const int32_t triggers = (data[0] >> 1) & 15;
  const std::filesystem::path file = fuzz::tempFolder() / "triggers.sav";
  const std::filesystem::path copy = fuzz::tempFolder() / "again.sav";
  fuzz::writeInput(file, data + 1, size - 1);
  const EngineString path(file.string().c_str());
  const EngineString again(copy.string().c_str());
  if (simple) {
    run<SimpleTriggerList, SimpleTrigger>(data + 1, size - 1, triggers,
                                          "ERROR: Load error: Number of simple triggers in file: ", path, again);
  } else {
    run<TriggerList, Trigger>(data + 1, size - 1, triggers, "ERROR: Load error: Number of triggers in file: ",
                              path, again);
  }
  return 0;
}
