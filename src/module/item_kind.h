// Item kinds: the module's definitions of the kinds of items (the item kinds
// file, "item_kinds1.txt" unless a script switches it), indexed by item kind
// id everywhere.
//
// File form of one record, after the header and the count:
//   id | name ('_' read as ' ') | plural name ('_' read as ' ') |
//   int mesh count (at most 16), per mesh: string name, u64 bits |
//   u64 flags | u64 capabilities | int price | u64 modifier mask |
//   float weight | int count value | int head armour | int body armour |
//   int leg armour | int difficulty | int hit points | int speed rating |
//   int missile speed | int weapon length | int max ammo |
//   int thrust damage | int swing damage |
//   version 3 and later: int faction count, then that many faction ids |
//   version 2 and later: the kind's simple triggers.
// Flags: bits 0-7 the item type (module/item_slot.h, item_type), bits 8-11
// the hold code, bit 12 unique, 13 always looted, 14 (shields: one-handed
// requirement), 15 the default ammunition of its type, 16 merchandise,
// 21 used without a shield, 29 and 31 hero equipment filters, 34 never
// normalised or refilled. Capabilities bits 28-34 are the carry position.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/engine_string.h"
#include "base/position.h"
#include "script/slot_vector.h"

class SimpleTriggerList;
class SkeletonModel;
class TextReader;

struct ItemKindMesh {
  EngineString name;
  uint64_t bits = 0;
};

// Item kind flag bits (the layout above).
namespace item_kind_flag {
inline constexpr uint64_t kTypeMask = 0xFF;
inline constexpr uint64_t kUnique = 1ull << 12;
// Always taken first when loot is shared out.
inline constexpr uint64_t kAlwaysLooted = 1ull << 13;
inline constexpr uint64_t kMerchandise = 1ull << 16;
inline constexpr uint64_t kOneHandedShield = 1ull << 14;
inline constexpr uint64_t kDefaultAmmunition = 1ull << 15;
inline constexpr uint64_t kNoShield = 1ull << 21;
// Held in the right hand when wielded.
inline constexpr uint64_t kHeldInRightHand = 1ull << 22;
// A rider cannot hold it.
inline constexpr uint64_t kNotOnHorse = 1ull << 28;
inline constexpr uint64_t kHeroArmorFilter = 1ull << 29;
// The same bit on a weapon: its alternate mode is the next item kind.
inline constexpr uint64_t kAlternateModeNext = 1ull << 29;
inline constexpr uint64_t kHeroWeaponFilter = 1ull << 31;
inline constexpr uint64_t kNeverRefilled = 1ull << 34;
}  // namespace item_kind_flag

class ItemKind {
 public:
  static constexpr int32_t kMaxMeshes = 16;
  static constexpr int32_t kMaxFactions = 16;

  ItemKind();
  ~ItemKind();
  ItemKind(ItemKind&&) noexcept;
  ItemKind& operator=(ItemKind&&) noexcept;

  // Reads one record in the file's field order; index and id name the
  // trigger blocks ("Item Kind [%d] %s").
  void read(TextReader& reader, int32_t version, int32_t index);

  uint8_t type() const { return static_cast<uint8_t>(flags & item_kind_flag::kTypeMask); }
  bool isAmmunition() const;         // 5, 6, 10, 18
  bool isMissileAmmo() const;        // 5, 6, 18
  bool isCrossbowOrFirearm() const;  // 9, 16, 17
  bool isShield() const { return type() == 7; }
  bool isWeapon() const;       // 2, 3, 4, 8, 9, 10, 16, 17
  bool isRangedWeapon() const;  // 8, 9, 10, 16, 17
  bool isArmor() const { return type() >= 12 && type() <= 15; }

  int32_t thrustDamage() const { return thrustDamageWord & 0xFF; }
  int32_t damage(bool thrust) const { return (thrust ? thrustDamageWord : swingDamageWord) & 0xFF; }
  int32_t damageType(bool thrust) const { return ((thrust ? thrustDamageWord : swingDamageWord) >> 8) & 3; }
  float missileSpeedFactor() const { return static_cast<float>(missileSpeed) / 100.0f; }
  float weaponLengthScale() const;

  // The attribute and skill in which the item demands its difficulty, from
  // the [ItemRequirement] settings of its type; both -1 for other types.
  void requiredAttributeAndSkill(int32_t& attribute, int32_t& skill) const;
  // The bone the item is held by: hold code 1, 2, 3 gives 14, 19, 12; else
  // by type; -1 when none.
  int32_t holdBone() const;
  int32_t proficiencyIndex(bool twoHandedAsOneHanded) const;
  // The lowest item kind id of this ranged weapon's ammunition type with
  // flag bit 15, or -1.
  int32_t defaultAmmoKind() const;
  bool isAvailableToFaction(int32_t faction) const;

  const EngineString& displayName() const;
  const EngineString& displayPluralName() const;

  // Where the item sits on a body that carries it without wielding it:
  // frame, the code's high part and the attachment slot (0-10). An
  // unrecognised code leaves the identity frame, -1 and 0.
  void carryPlacement(Position& frame, int32_t& highPart, int32_t& attachment) const;
  // The carry position code, capabilities bits 28-34; 0 for none.
  int32_t carryCode() const { return static_cast<int32_t>((capabilities >> 28) & 0x7F); }

  EngineString pluralName;
  EngineString name;
  EngineString id;
  std::array<int32_t, kMaxFactions> factions{};
  int32_t factionCount = 0;
  SlotVector slots;
  int32_t meshCount = 0;
  std::array<ItemKindMesh, kMaxMeshes> meshes;
  uint64_t flags = 0;
  uint64_t capabilities = 0;
  int32_t price = 10;
  uint64_t modifierMask = 0;
  int32_t hitPoints = 0;
  int32_t difficulty = 0;
  int32_t speedRating = 0;
  int32_t missileSpeed = 0;
  int32_t headArmor = 0;
  int32_t bodyArmor = 0;
  int32_t legArmor = 0;
  float weight = 0.0f;
  int32_t weaponLength = 0;
  int32_t maxAmmo = 0;
  // Bits 0-7 the amount, bits 8-9 the damage type.
  int32_t thrustDamageWord = 0;
  int32_t swingDamageWord = 0;
  float firstFactor = 1.0f;
  int32_t countValue = 100;
  float secondFactor = 1.0f;
  // A word scripts may set (item_set_spare_word) that nothing reads.
  int32_t spareWord = 0;
  // The kind's simple triggers, on the campaign clock (1).
  std::unique_ptr<SimpleTriggerList> triggers;
  const SkeletonModel* skeleton = nullptr;
};

extern std::vector<ItemKind> gItemKinds;

// Whether a carry placement's attachment slot lies on the back: 3 and 4
// (across the back) and 5 (a shield on the back).
inline bool isBackAttachment(int32_t attachment) { return attachment >= 3 && attachment <= 5; }

// Reads the item kinds file named by gItemKindsFileName (declared with the
// other loaders in module/module_loaders.h as loadItemKinds).
void readItemKindList(TextReader& reader);
