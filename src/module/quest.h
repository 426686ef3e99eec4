// Quests (quests.txt): the module's quests, whose status the campaign keeps.
// The game object owns the table.
//
// File form of one quest:
//   string id | string name ('_' read as ' ') | u32 flags |
//   string text ('_' read as ' ')
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/engine_string.h"
#include "module/note_block.h"
#include "script/slot_vector.h"

class Stream;

struct Quest {
  // Status bits, set by the campaign.
  static constexpr uint32_t kActive = 1u << 8;
  static constexpr uint32_t kCompleted = 1u << 9;
  static constexpr uint32_t kSucceeded = 1u << 10;
  static constexpr uint32_t kFailed = 1u << 11;
  static constexpr uint32_t kConcluded = 1u << 12;
  // Flag bits: the low byte is set by operations; bit 1 marks a quest the
  // campaign treats as repeatable.
  static constexpr uint32_t kFlagsLowByte = 0xFF;
  static constexpr uint32_t kRepeatable = 1u << 1;

  EngineString name;
  EngineString text;
  EngineString note;
  // displayName() and descriptionText() as they were at load.
  EngineString description;
  EngineString shownName;
  uint32_t flags = 0;
  EngineString id;
  uint32_t status = 0;
  NoteBlock notes;
  // Read by scripts; only a savegame sets the third.
  std::array<int32_t, 3> storedValues{};
  // The troop that gave the quest; -1 until the campaign starts it.
  int32_t giver = -1;
  // Game hours at the start of the quest.
  float startTime = 0.0f;
  SlotVector slots;

  // One record of quests.txt; copies the description and the display name.
  void read(Stream& stream);

  // The language string of the id, else the stored name.
  EngineString displayName() const;
  // The language string of id + "_text", else the stored text.
  EngineString descriptionText() const;

  bool isActive() const { return (status & kActive) != 0; }
  bool isCompleted() const { return (status & kCompleted) != 0; }
  bool isSucceeded() const { return (status & kSucceeded) != 0; }
  bool isFailed() const { return (status & kFailed) != 0; }
  bool isConcluded() const { return (status & kConcluded) != 0; }
  bool isRepeatable() const { return (flags & kRepeatable) != 0; }

  void setNote(const EngineString& value) { note = value; }
  // Replaces the low byte of the flags.
  void setFlags(uint8_t low) { flags = (flags & ~kFlagsLowByte) | low; }
};

void loadQuests(std::vector<Quest>& quests);
