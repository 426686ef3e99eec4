/*
 * Parses the module's action table from a token stream into gActions. The list reader sizes a
 * local table from the record count, then each action reads its own fields and nested sequences in
 * file order. The finished table replaces the global one in a single move.
 */
#include "module/action.h"

#include "base/record_count.h"
#include "base/stream.h"
#include "module/module_files.h"
#include "module/nested_count.h"
#include "module/module_loaders.h"

std::vector<Action> gActions;

void ActionSequence::read(Stream& stream) {
  readAnimationSequence(stream, animation);
  stream.readUInt32(flags);
  uint32_t packed = 0;
  stream.readUInt32(packed);
  for (size_t i = 0; i < channels.size(); ++i) {
    const uint32_t byte = (packed >> (8 * i)) & 0xFFu;
    // Packed 0x0000FF80 gives channels 128/255 (about 0.502), 1.0, -1.0 and -1.0.
    channels[i] = byte == 0 ? -1.0f : static_cast<float>(byte) / 255.0f;
  }
  for (float& component : vector) stream.readFloat(component);
  stream.readFloat(value);
}

void Action::read(Stream& stream) {
  stream.readString(name);
  stream.readUInt32(flags);
  const uint32_t top = flags >> 24;
  // Flags 0x32000400 give priority 50; 0x00000400 has an empty top byte and keeps 100.
  priority = top != 0 ? static_cast<int32_t>(top) : kDefaultPriority;
  stream.readUInt32(secondFlags);
  sequenceCount = readNestedCount(stream, ActionSequence::kMinFileTokens, sizeof(ActionSequence));
  sequences.assign(static_cast<size_t>(sequenceCount), ActionSequence());
  for (ActionSequence& sequence : sequences) sequence.read(stream);
}

void readActionList(Stream& stream) {
  const int32_t count = readRecordCount(stream, Action::kMinFileTokens, sizeof(Action));
  std::vector<Action> table(static_cast<size_t>(count));
  for (Action& action : table) action.read(stream);
  gActions = std::move(table);
}

void loadActionsFile() {
  TextReader reader;
  openModuleFile(reader, "actions.txt");
  readActionList(reader);
  reader.close();
}
