// The module's conversations (conversation.txt): sentences linked by
// dialogue states, and the one conversation state the operations use.
//
// File form of one sentence (after the header, its version and the count):
//   string id | u32 flags | int input state | the conditions block |
//   string text ('_' read as ' ') | int output state |
//   the consequences block | from version 2 on: one string, not kept
//
// Block names: "Sentence [<index>] <id> Conditions" and "... Consequences".
#pragma once

#include <cstdint>
#include <vector>

#include "base/engine_string.h"
#include "script/statement_block.h"

class Stream;

struct DialogSentence {
  // Bit 16 of the flags: the player speaks.
  static constexpr uint32_t kPlayerSpeaks = 1u << 16;
  // Bits 20-31: the troop that speaks (0: the partner).
  static constexpr int32_t kSpeakerShift = 20;

  // Every member has its initializer. A constructor of our own keeps a
  // table of sentences from being zeroed whole before each is built.
  DialogSentence() {}

  EngineString text;
  EngineString id;
  uint32_t flags = 0;
  int32_t inputState = 0;
  StatementBlock conditions;
  StatementBlock consequences;
  int32_t outputState = 0;

  void read(Stream& stream, int32_t version, int32_t index);
};

class Conversation {
 public:
  // The troop that speaks the current sentence: the player troop for a
  // sentence with bit 16; else the speaker override when it is 0 or more;
  // else flag bits 20-31 when not 0; else the partner troop. Without a
  // current sentence, the override or the partner.
  int32_t speakerTroop(int32_t playerTroop) const;
  EngineString& currentText() { return currentText_; }
  int32_t sentenceCount() const { return static_cast<int32_t>(sentences.size()); }

  // The module's sentences (gDialogSentences), by index.
  std::vector<DialogSentence> sentences;
  // The troop the player talks to; nothing in the server sets it.
  int32_t partnerTroop = 0;
  int32_t currentSentence = 0;
  // Set by a script operation, -1 when unset; the campaign state keeps it
  // (reset with it, resetCampaignState).
  int32_t speakerOverrideTroop = -1;
  // The agent the player talks to; nothing in the server sets it.
  int32_t partnerAgent = 0;
  // Set by a script operation, read by nothing in the server.
  int32_t scriptedAgent = -1;

 private:
  EngineString currentText_;
};

extern Conversation gConversation;

// The troop of the current dialogue; nothing in the server sets it, so it
// keeps its start value 0.
extern int32_t gConversationTroopId;

// Replaces the sentences with those of the reader: an int count, then the
// sentences of a file of that version.
void loadSentences(Stream& stream, int32_t version);
void loadConversationFile();
