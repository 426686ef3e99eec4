// An item as a value: an item kind id (-1 when empty) and one packed word.
//
// Packed word: bits 0-7 the amount byte (for kinds with an ammunition count:
// the shots spent), bits 0-15 the current hit points (horses, shields and
// type 19), bits 16-23 zero, bits 24-31 the modifier (0-42).
//
// Value accessors read the kind record; an empty slot, and a kind id that no
// item kind has (a damaged troop inventory), give 0 (maxHitPoints: 1).
#pragma once

#include <cstdint>

#include "base/engine_string.h"

class ItemKind;

struct ItemSlot {
  int32_t kindId = -1;
  uint32_t packed = 0;

  ItemSlot() = default;
  // That kind with a zero packed word, not normalised.
  explicit ItemSlot(int32_t kind) : kindId(kind) {}

  // Sets the kind, clears the packed word, then normalize().
  void reset(int32_t kind);
  // Fills a fresh slot: nothing for an empty slot, kind 0 or a kind with flag
  // bit 34; ammunition kinds get amount byte 0 (full), kinds with hit points
  // their maximum hit points.
  void normalize();

  bool isValid() const { return kindId >= 0; }
  // The kind record, or null when the id names none.
  const ItemKind* kindRecord() const;
  // The kind record; callers check isValid() (and the table) first.
  const ItemKind& kind() const { return *kindRecord(); }

  uint8_t modifier() const { return static_cast<uint8_t>(packed >> 24); }
  // Replaces bits 24-31, then normalize().
  void setModifier(int32_t modifier);

  uint8_t amount() const { return static_cast<uint8_t>(packed & 0xFFu); }
  int32_t hitPoints() const { return static_cast<int32_t>(packed & 0xFFFFu); }

  int32_t maxHitPoints() const;
  // 0 when v < 0, else min(v, maxHitPoints()).
  void setHitPoints(int32_t v);
  int32_t maxAmmo() const;
  // maxAmmo() - amount(); 0 for an empty slot, whatever spent count it kept.
  int32_t ammoLeft() const { return kindRecord() == nullptr ? 0 : maxAmmo() - amount(); }
  void setAmount(int32_t v);
  void setAmmoLeft(int32_t n);
  void useOneAmmo();
  // Kind id 1 or more only: ammunition kinds get n shots back (0: all),
  // kinds with hit points full hit points.
  void replenish(int32_t n);

  int32_t difficulty() const;
  int32_t headArmor() const;
  int32_t bodyArmor() const;
  int32_t legArmor() const;
  int32_t damage(bool thrust) const;

  // Item types 5, 6, 9, 10, 16, 17, 18.
  bool hasAmmoCount() const;
  // Item types 1, 7, 19.
  bool hasHitPoints() const;
  bool isShield() const;
  bool hasKindFlag14() const;

  // "ERROR: INVALID ITEM" for an empty slot; else the kind's display text,
  // with the modifier's text around it for modifiers other than 0.
  EngineString displayName() const;

  // The weighted random choice of a modifier around the quality q (rand()).
  void pickRandomModifier(float quality);
};

static_assert(sizeof(ItemSlot) == 8);

// Item types (the low byte of an item kind's flags).
namespace item_type {
inline constexpr uint8_t kHorse = 1;
inline constexpr uint8_t kOneHanded = 2;
inline constexpr uint8_t kTwoHanded = 3;
inline constexpr uint8_t kPolearm = 4;
inline constexpr uint8_t kArrows = 5;
inline constexpr uint8_t kBolts = 6;
inline constexpr uint8_t kShield = 7;
inline constexpr uint8_t kBow = 8;
inline constexpr uint8_t kCrossbow = 9;
inline constexpr uint8_t kThrown = 10;
inline constexpr uint8_t kGoods = 11;
inline constexpr uint8_t kHeadArmor = 12;
inline constexpr uint8_t kBodyArmor = 13;
inline constexpr uint8_t kFootArmor = 14;
inline constexpr uint8_t kHandArmor = 15;
inline constexpr uint8_t kPistol = 16;
inline constexpr uint8_t kMusket = 17;
inline constexpr uint8_t kBullets = 18;
inline constexpr uint8_t kWithHitPoints = 19;
}  // namespace item_type
