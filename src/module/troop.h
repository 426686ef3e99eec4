// Troops: the module's character templates (the troops file, "troops.txt"
// unless a script switches it), a kind of soldier or a single hero, with
// attributes, skills, proficiencies, level, inventory, equipment and faces.
// The game object owns the table; everything refers to troops by index.
//
// File form of one record (after the header, the version and the count):
//   id | name ('_' to ' ') | plural name ('_' to ' ') |
//   version 2 and later: third text |
//   u64 flags | int place (scene: low 16 bits, entry: bits 16-23) |
//   int ignored | int faction | int upgrade 1 | int upgrade 2 |
//   64 x (int item kind id, u32 packed word): inventory slots 0-63 |
//   4 x int attributes | int level (at least 1) | 7 x int proficiencies |
//   6 x u32 skill words | 4 x u64 face keys 1 | 4 x u64 face keys 2.
// Flags: bits 0-3 skin, 4 hero, 5 no automatic equipment, 7 never wounded,
// 10 mounted, 12 switched by an operation, 15 random face at a new
// campaign, 20-27 guarantee bits of the automatic equipment (20 foot,
// 21 body, 22 head, 23 hand armour, 24 horse, 25 shield, 26 ranged weapon,
// 27 polearm).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/engine_string.h"
#include "module/face.h"
#include "module/item_slot.h"
#include "module/note_block.h"
#include "script/slot_vector.h"

class TextReader;

// Experience thresholds: a troop of level L has experience in [t[L], t[L+1]).
extern const std::array<int32_t, 64> gTroopLevelXp;

// The highest level a troop may have: the campaign squares levels in 32
// bits (a party's strength adds (level + 12)^2 a soldier, a wage is 25 +
// level^2 / 20, five wages make a join cost) and multiplies them (the
// player's level x 30 weighs item draws). The troops file's reader refuses
// a level above it ("Invalid troop level %d in file: %s"); a savegame holds
// at most the module's own level, and experience stops at the table's top.
inline constexpr int32_t kMaxTroopLevel = 46328;
static_assert(int64_t{kMaxTroopLevel + 12} * (kMaxTroopLevel + 12) <= INT32_MAX &&
                  (25 + int64_t{kMaxTroopLevel} * kMaxTroopLevel / 20) * 5 + 2 <= INT32_MAX,
              "every product of a level fits 32 bits");

// Troop flag bits.
namespace troop_flag {
// Bits 0-3: the skin number.
inline constexpr uint64_t kSkinMask = 0xF;
inline constexpr uint64_t kHighWord = 0xFFFFFFFF00000000ull;
inline constexpr uint64_t kHero = 1ull << 4;
inline constexpr uint64_t kNoAutoEquip = 1ull << 5;
// Casualties of the troop die rather than being wounded.
inline constexpr uint64_t kNeverWounded = 1ull << 7;
inline constexpr uint64_t kMounted = 1ull << 10;
// Set while a script has turned the troop's automatic equipment off
// (troop_set_auto_equip with 0).
inline constexpr uint64_t kAutoEquipOff = 1ull << 12;
// A new game draws the troop's face between its two key sets.
inline constexpr uint64_t kGeneratedFace = 1ull << 15;
// Guarantee bits of the automatic equipment: the slot must be filled.
inline constexpr uint64_t kGuaranteeFootArmor = 1ull << 20;
inline constexpr uint64_t kGuaranteeBodyArmor = 1ull << 21;
inline constexpr uint64_t kGuaranteeHeadArmor = 1ull << 22;
inline constexpr uint64_t kGuaranteeHandArmor = 1ull << 23;
inline constexpr uint64_t kGuaranteeHorse = 1ull << 24;
inline constexpr uint64_t kGuaranteeShield = 1ull << 25;
inline constexpr uint64_t kGuaranteeRanged = 1ull << 26;
inline constexpr uint64_t kGuaranteePolearm = 1ull << 27;
// The default division a new game sets: 2 with kMounted and
// kMountedDivision, else 1 with kDivisionOne (the same bits as the horse and
// ranged guarantees).
inline constexpr uint64_t kMountedDivision = kGuaranteeHorse;
inline constexpr uint64_t kDivisionOne = kGuaranteeRanged;
}  // namespace troop_flag

// Counts the writes of any troop's flags, which the campaign's kept
// visibility figures read (a hero or a mounted troop makes a party easier to
// see). Troop::flags is a TroopFlagWord, whose every write counts: a write
// that goes around the count does not compile.
inline uint64_t gTroopFlagWrites = 0;

class TroopFlagWord {
 public:
  constexpr TroopFlagWord(uint64_t v = 0) : value_(v) {}
  TroopFlagWord(const TroopFlagWord&) = default;
  TroopFlagWord& operator=(const TroopFlagWord& other) { return *this = other.value_; }
  TroopFlagWord& operator=(uint64_t v) {
    ++gTroopFlagWrites;
    value_ = v;
    return *this;
  }
  TroopFlagWord& operator|=(uint64_t v) { return *this = value_ | v; }
  TroopFlagWord& operator&=(uint64_t v) { return *this = value_ & v; }
  TroopFlagWord& operator^=(uint64_t v) { return *this = value_ ^ v; }
  constexpr operator uint64_t() const { return value_; }
  constexpr uint64_t get() const { return value_; }

 private:
  uint64_t value_;
};

class Troop {
 public:
  static constexpr int32_t kInventorySlots = 96;
  static constexpr int32_t kFileInventorySlots = 64;
  static constexpr int32_t kEquipmentSlots = 10;
  static constexpr int32_t kAttributes = 4;
  static constexpr int32_t kProficiencies = 7;
  static constexpr int32_t kSkillWords = 6;

  bool isHero() const { return (flags & troop_flag::kHero) != 0; }
  int32_t skin() const { return skinIndex; }
  // Flags bits 0-3 = skin & 15, bits 32-63 cleared, skin index = skin.
  void setSkin(int32_t skin);

  int32_t attribute(int32_t i) const { return attributes[static_cast<size_t>(i)]; }
  // clamp(v, 0, iAttributeLimit), then the hit points are capped.
  void setAttribute(int32_t i, int32_t v);
  void setAttributeUnlimited(int32_t i, int32_t v);
  void addAttributePoints(int32_t i, int32_t n);

  // The stored 4-bit level capped by the skill's maximum.
  int32_t skillLevel(int32_t s) const;
  int32_t storedSkillLevel(int32_t s) const;
  void setSkillLevel(int32_t s, int32_t v);
  void addSkillLevels(int32_t s, int32_t n);

  float proficiency(int32_t i) const { return proficiencies[static_cast<size_t>(i)]; }
  void addProficiency(int32_t i, int32_t n);
  void raiseProficiency(int32_t i, float amount);
  float proficiencyGain(float current, float amount) const;

  int32_t maxHitPoints() const;
  void capHitPoints();
  bool meetsItemRequirement(const ItemSlot& item) const;
  bool canEquipItemInSlot(const ItemSlot& item, int32_t equipmentIndex) const;

  const EngineString& displayName() const;
  const EngineString& displayPluralName() const;
  void rename(const EngineString& text);
  void renamePlural(const EngineString& text);

  void recomputeFreePoints();
  void distributeAttributePoints();
  void distributeSkillPoints();
  void setFaceAge(float age);
  float mapSpeed() const;
  void setSceneEntry(int32_t sceneId, int32_t entryId) {
    scene = sceneId;
    entry = entryId;
  }
  void clearSceneEntry() { setSceneEntry(0, 0); }

  // Inventory and automatic equipment (module/troop_inventory.cpp).
  int32_t inventoryCapacity() const;
  int32_t firstFreeInventorySlot() const;
  void setInventorySlot(int32_t i, int32_t kind, int32_t modifier);
  bool putInFreeInventorySlot(const ItemSlot& item);
  void moveEquipmentToInventory();
  void sortInventory();
  void replenishInventory(bool ammunitionAndShieldsOnly);
  void reloadRangedWeapons();
  bool isCandidateForSlot(int32_t inventoryIndex, int32_t equipmentIndex, uint32_t required, uint32_t refused,
                          int32_t type1, int32_t type2, int32_t type3) const;
  int32_t pickInventoryItemForSlot(int32_t seed, int32_t equipmentIndex, uint32_t required, uint32_t refused,
                                   int32_t type1, int32_t type2, int32_t type3, bool mustPick) const;
  bool equipFromInventory(int32_t seed, int32_t equipmentIndex, uint32_t required, uint32_t refused, int32_t type1,
                          int32_t type2, int32_t type3, bool mustPick);
  void autoEquip(int32_t seed, bool heroArmorFilter, bool heroWeaponFilter);

  uint8_t customName = 0;
  EngineString name;
  EngineString pluralName;
  EngineString thirdText = "0";
  EngineString id;
  TroopFlagWord flags = 0;
  int32_t creatureKind = 0;
  // The default division (troop_flag::kMountedDivision, kDivisionOne); set
  // for every troop by a new game.
  int32_t classValue = 0;
  int32_t faction = 0;
  int32_t upgrade1 = 0;
  int32_t upgrade2 = 0;
  std::array<int32_t, kAttributes> attributes{};
  std::array<uint32_t, kSkillWords> skills{};
  std::array<float, kProficiencies> proficiencies{};
  int32_t experience = 0;
  float hitPoints = 0.0f;
  int32_t freeSkillPoints = 0;
  int32_t freeAttributePoints = 0;
  int32_t freeWeaponPoints = 0;
  int32_t level = 1;
  int32_t scriptValue = 0;
  std::array<ItemSlot, kInventorySlots> inventory;
  int32_t gold = 0;
  int32_t scene = 0;
  int32_t entry = 0;
  FaceKeys faceKeys1;
  FaceKeys faceKeys2;
  NoteBlock notes;
  std::array<ItemSlot, kEquipmentSlots> equipment;
  SlotVector slots;
  int32_t skinIndex = 0;
};

// One record of the troops file.
void readTroop(Troop& troop, TextReader& reader, int32_t version);

// Reads the header, the count and the records into the table.
void readTroopList(TextReader& reader, std::vector<Troop>& troops);

// Inventory helpers over a slot array.
void clearInventorySlots(ItemSlot* slots);
int32_t findEmptyInventorySlot(const ItemSlot* slots, int32_t n);
void compactInventorySlots(ItemSlot* slots, int32_t n);
