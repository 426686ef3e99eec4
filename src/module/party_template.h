// Party templates (party_templates.txt): the shapes from which the campaign
// creates parties: a name, flags, menu, faction, personality and up to six
// troop stacks.
//
// File form of one template:
//   string id | string name ('_' read as ' ') | u64 flags | int menu |
//   int faction | int personality | six stacks, each an int troop id and,
//   only when that id is 0 or more, int minimum | int maximum | u32 flags
//   (a stack of troop -1 is that one token)
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/engine_string.h"
#include "script/slot_vector.h"

class Stream;

struct PartyTemplateStack {
  // -1: no stack.
  int32_t troop = -1;
  int32_t minimum = 0;
  int32_t maximum = 0;
  uint32_t flags = 0;
};

struct PartyTemplate {
  static constexpr int32_t kStackCount = 6;
  // id, name, flags, menu, faction, personality and six troop ids.
  static constexpr int32_t kMinFileTokens = 12;

  EngineString name;
  EngineString id;
  uint64_t flags = 0;
  int32_t menu = 0;
  int32_t faction = 0;
  int32_t personality = 0;
  // Raised by the campaign and kept in savegames: parties created from the
  // template, parties of it removed, parties of it counted at the end of a
  // map event. 0 after loading.
  std::array<int32_t, 3> counters{};
  std::array<PartyTemplateStack, kStackCount> stacks{};
  SlotVector slots;

  void read(Stream& stream);
};

extern std::vector<PartyTemplate> gPartyTemplates;

void loadPartyTemplates();
