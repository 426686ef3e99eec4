/*
 * Loads the module's sentences into the global conversation and decides which troop speaks the
 * current one. The file loader takes the version from the header and passes it on to each
 * sentence, because the record's length depends on it. Sentences are built in a local table and
 * moved in at the end, while the other conversation fields, such as the current index, stay as
 * they were.
 */
#include "module/conversation.h"

#include "base/record_count.h"
#include "base/stream.h"
#include "module/module_files.h"
#include "module/module_loaders.h"

Conversation gConversation;
int32_t gConversationTroopId = 0;

namespace {

// id, flags, input state, two block counts, text and output state.
constexpr int32_t kMinSentenceTokens = 7;

}  // namespace

void DialogSentence::read(Stream& stream, int32_t version, int32_t index) {
  stream.readString(id);
  stream.readUInt32(flags);
  stream.readInt32(inputState);
  conditions.read(stream);
  setIndexedName(conditions.name, "Sentence ", index, id, " Conditions");
  stream.readString(text);
  underscoresToSpaces(text);
  stream.readInt32(outputState);
  consequences.read(stream);
  setIndexedName(consequences.name, "Sentence ", index, id, " Consequences");
  // The string must be consumed although it is dropped, or the next sentence would start one token
  // early.
  if (version >= 2) {
    EngineString ignored;
    stream.readString(ignored);
  }
}

int32_t Conversation::speakerTroop(int32_t playerTroop) const {
  uint32_t flags = 0;
  if (currentSentence >= 0 && currentSentence < sentenceCount()) {
    flags = sentences[static_cast<size_t>(currentSentence)].flags;
  }
  if ((flags & DialogSentence::kPlayerSpeaks) != 0) return playerTroop;
  if (speakerOverrideTroop >= 0) return speakerOverrideTroop;
  // Flags 0x00500000 give troop 5. An index out of range left the flags at 0, which ends at the
  // partner.
  const int32_t troop = static_cast<int32_t>(flags >> DialogSentence::kSpeakerShift);
  return troop != 0 ? troop : partnerTroop;
}

void loadSentences(Stream& stream, int32_t version) {
  const int32_t count = readRecordCount(stream, kMinSentenceTokens, sizeof(DialogSentence));
  std::vector<DialogSentence> table(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) table[static_cast<size_t>(i)].read(stream, version, i);
  gConversation.sentences = std::move(table);
}

void loadConversationFile() {
  TextReader reader;
  openModuleFile(reader, "conversation.txt");
  const int32_t version = readFileHeader(reader);
  loadSentences(reader, version);
  reader.close();
}
