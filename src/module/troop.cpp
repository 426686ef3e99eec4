/*
 * Reads troop records from module text and keeps each troop's attributes, skills, proficiencies,
 * hit points and face consistent as they change. loadTroops opens the file, readTroopList takes
 * version and count, and readTroop fills a record and derives experience, hit points and skin
 * index from it. Later changes to attributes and skills go through setters that limit the value
 * and then call capHitPoints, since the maximum depends on both. Experience and the spending of
 * free points draw from the shared platform::cRand, so their results depend on the order of calls.
 */
#include "module/troop.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>

#include "base/language_strings.h"
#include "base/record_count.h"
#include "base/stream.h"
#include "module/item_kind.h"
#include "module/module_files.h"
#include "module/module_loaders.h"
#include "module/skill.h"
#include "platform/process.h"
#include "settings/config.h"

// Entry l is the experience at which level l starts. readTroop also reads entry l + 1, so the
// table must reach one past the highest draw level and must not decrease.
const std::array<int32_t, 64> gTroopLevelXp = {
    0,        0,        600,      1360,     2296,     3426,     4768,      6345,
    8179,     10297,    13010,    16161,    19806,    24007,    28832,     34362,
    40682,    47892,    56103,    65441,    77233,    90809,    106425,    124371,
    144981,   168636,   195769,   226879,   262533,   303381,   350164,    412091,
    484440,   568947,   667638,   782877,   917424,   1074494,  1257843,   1471851,
    1721626,  2070551,  2489361,  2992033,  3595340,  4319408,  5188389,   6231267,
    7482821,  8984785,  11236531, 14051314, 17569892, 21968215, 27466219,  34338823,
    42929679, 53668349, 67091786, 83871183, 160204600, 320304600, 644046000, 2050460000,
};

namespace {

// The fewest tokens of a version 1 record.
constexpr int32_t kMinTroopRecordTokens = 163;
// The highest level whose next threshold the table holds.
constexpr int32_t kHighestDrawLevel = 62;

}  // namespace

// The flags hold only the low four bits while skinIndex keeps the whole number: skin 17 leaves 1
// in the flags. The kHighWord bits are cleared along with the old skin.
void Troop::setSkin(int32_t skin) {
  flags = (flags & ~(troop_flag::kSkinMask | troop_flag::kHighWord)) | static_cast<uint64_t>(skin & 15);
  skinIndex = skin;
}

// The index is not checked. A negative limit is raised to 0 because std::clamp needs ordered
// bounds.
void Troop::setAttribute(int32_t i, int32_t v) {
  attributes[static_cast<size_t>(i)] = std::clamp(v, 0, std::max(iAttributeLimit, 0));
  capHitPoints();
}

void Troop::setAttributeUnlimited(int32_t i, int32_t v) {
  attributes[static_cast<size_t>(i)] = std::max(v, 0);
  capHitPoints();
}

// Works point by point because each point that is accepted also moves a free skill point
// (attribute 2) or a hit point (attribute 0). With limit 30, attribute 0 at 28 and n 5, only the
// first step counts: the attribute ends at 29 with one hit point more.
void Troop::addAttributePoints(int32_t i, int32_t n) {
  if (i < 0 || i >= kAttributes || n == 0) return;
  const int32_t step = n > 0 ? 1 : -1;
  // A step either moves the attribute one point within 0..limit - 1 or does
  // nothing, and once one does nothing every later step of the same sign
  // does nothing too: more than limit steps never change the result, so a
  // huge amount costs no more than the limit.
  const int64_t steps = std::min(n > 0 ? int64_t{n} : -int64_t{n}, int64_t{std::max(iAttributeLimit, 0)} + 1);
  for (int64_t k = 0; k < steps; ++k) {
    const int64_t next = int64_t{attributes[static_cast<size_t>(i)]} + step;
    if (next < 0 || next >= iAttributeLimit) continue;
    if (i == 2) {
      const int64_t points = int64_t{freeSkillPoints} + step;
      freeSkillPoints = static_cast<int32_t>(std::clamp<int64_t>(points, INT32_MIN, INT32_MAX));
    }
    // Must come before setAttribute, which caps the hit points. When a point is removed at full
    // health, capping first and subtracting afterwards would cost two hit points instead of one.
    if (i == 0) hitPoints += static_cast<float>(step);
    setAttribute(i, static_cast<int32_t>(next));
  }
}

// Eight four-bit levels share a word: skill 10 is word 1, bits 8 to 11. An index outside the words
// gives 0.
int32_t Troop::storedSkillLevel(int32_t s) const {
  if (s < 0 || s >= kSkillWords * 8) return 0;
  return static_cast<int32_t>((skills[static_cast<size_t>(s / 8)] >> (4 * (s % 8))) & 15u);
}

int32_t Troop::skillLevel(int32_t s) const { return std::min(storedSkillLevel(s), skillMaxLevel(s)); }

void Troop::setSkillLevel(int32_t s, int32_t v) {
  if (s < 0 || s >= kSkillWords * 8) return;
  const int32_t stored = v < 0 ? 0 : std::min(v, skillMaxLevel(s));
  if (s == skill_role::kHitPoints) {
    // Read before the word is rewritten, or there would be no rise to measure. Each level gained
    // adds the 2 hit points it is worth in maxHitPoints; a loss subtracts nothing here and is left
    // to the cap below.
    const int32_t current = skillLevel(s);
    if (stored > current) hitPoints += static_cast<float>(2 * (stored - current));
  }
  uint32_t& word = skills[static_cast<size_t>(s / 8)];
  const int32_t shift = 4 * (s % 8);
  word = (word & ~(15u << shift)) | (static_cast<uint32_t>(stored & 15) << shift);
  capHitPoints();
}

void Troop::addSkillLevels(int32_t s, int32_t n) {
  // Summed in 64 bits: a level is at most 15, so the clamp changes only a
  // sum that no level could reach and keeps a huge n from overflowing.
  if (s >= 0 && s < kSkillCount) {
    // A sum below zero only has to stay negative, as setSkillLevel stores it as 0: level 3 with n
    // -10 gives -7, clamped to -1, stored as 0.
    setSkillLevel(s, static_cast<int32_t>(std::clamp<int64_t>(int64_t{skillLevel(s)} + n, -1, INT32_MAX)));
  }
}

void Troop::addProficiency(int32_t i, int32_t n) {
  float& p = proficiencies[static_cast<size_t>(i)];
  p = std::clamp(p + static_cast<float>(n), 0.0f, 1000.0f);
}

// Unlike addProficiency, the amount first passes through proficiencyGain, so the same amount adds
// less at a higher proficiency.
void Troop::raiseProficiency(int32_t i, float amount) {
  float& p = proficiencies[static_cast<size_t>(i)];
  p = std::clamp(proficiencyGain(p, amount), 0.0f, 1000.0f);
}

// Returns the new value, not the difference. The factor shrinks as current grows, and by 0.65 for
// each multiple of 50 passed, up to 700. At 70 with skill 1 and amount 1 it is 0.5 * 0.65 = 0.325,
// giving 70.65.
float Troop::proficiencyGain(float current, float amount) const {
  float f = 70.0f / (current + 70.0f);
  const int32_t s = std::min(skillLevel(skill_role::kProficiencyLimit), 10);
  const float limit = static_cast<float>(60 + 40 * s);
  // The factor is 1 at the limit itself, so there is no jump, and one half at 20 points above it.
  if (current > limit) f = f * 20.0f / (current - limit + 20.0f);
  for (int32_t threshold = 50; threshold <= 700; threshold += 50) {
    if (current > static_cast<float>(threshold)) f *= 0.65f;
  }
  return current + 2.0f * f * amount;
}

// Summed in 64 bits: an attribute may be set as high as 2^31 - 1 (by
// setAttributeUnlimited); the maximum then stays at 2^31 - 1.
int32_t Troop::maxHitPoints() const {
  // Attribute 10 and skill level 3 give 10 + 35 + 6 = 51.
  const int64_t sum = int64_t{attributes[0]} + 35 + 2 * int64_t{skillLevel(skill_role::kHitPoints)};
  return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}

// Only lowers hit points, never restores them. It reads attribute 0 and the hit point skill, so it
// must run after either has changed.
void Troop::capHitPoints() {
  const float maximum = static_cast<float>(maxHitPoints());
  if (hitPoints > maximum) hitPoints = maximum;
}

bool Troop::meetsItemRequirement(const ItemSlot& item) const {
  const ItemKind* kind = item.kindRecord();
  if (kind == nullptr) return false;
  int32_t a = -1;
  int32_t s = -1;
  kind->requiredAttributeAndSkill(a, s);
  // An attribute in range is used before any skill. With neither, the value stays 0 and only an
  // item of difficulty 0 or less passes.
  int32_t value = 0;
  if (a >= 0 && a < kAttributes) {
    value = attributes[static_cast<size_t>(a)];
  } else if (s >= 0) {
    value = skillLevel(s);
  }
  return value >= item.difficulty();
}

bool Troop::canEquipItemInSlot(const ItemSlot& item, int32_t equipmentIndex) const {
  const ItemKind* kind = item.kindRecord();
  if (kind == nullptr) return false;
  // Only heroes are held to the item's requirement; other troops are limited by slot and item type
  // alone.
  if (isHero() && !meetsItemRequirement(item)) return false;
  const uint8_t type = kind->type();
  switch (equipmentIndex) {
    case 0: case 1: case 2: case 3: return kind->isMissileAmmo() || kind->isShield() || kind->isWeapon();
    case 4: return type == item_type::kHeadArmor;
    case 5: return type == item_type::kBodyArmor;
    case 6: return type == item_type::kFootArmor;
    case 7: return type == item_type::kHandArmor;
    case 8: return type == item_type::kHorse;
    default: return false;
  }
}

// A custom name takes precedence over the language string. The result refers to a member or to the
// language string, not to a copy.
const EngineString& Troop::displayName() const {
  if (customName != 0) return name;
  const EngineString* text = findLanguageString(id);
  return text != nullptr ? *text : name;
}

const EngineString& Troop::displayPluralName() const {
  // The plural has its own language entry, named by the troop's id with _pl appended.
  const EngineString* text = findLanguageString(EngineString::concatCString(id, "_pl"));
  return text != nullptr ? *text : pluralName;
}

void Troop::rename(const EngineString& text) {
  name = text;
  customName = 1;
}

void Troop::renamePlural(const EngineString& text) {
  pluralName = text;
  customName = 1;
}

// Attributes get level + 20 points less those already held; skills get the current free points +
// level + 3 less the levels held. At level 5 with attributes summing to 20, 5 attribute points are
// free. Both remainders are then spent at random straight away.
void Troop::recomputeFreePoints() {
  int64_t attributeSum = 0;
  for (int32_t a : attributes) attributeSum += a;
  freeAttributePoints = static_cast<int32_t>(std::clamp<int64_t>(int64_t{level} + 20 - attributeSum, 0, INT32_MAX));
  int64_t skillPoints = int64_t{freeSkillPoints} + level + 3;
  for (int32_t s = 0; s < kSkillCount; ++s) skillPoints -= skillLevel(s);
  freeSkillPoints = static_cast<int32_t>(std::clamp<int64_t>(skillPoints, 0, INT32_MAX));
  distributeAttributePoints();
  distributeSkillPoints();
}

// A point is used up even when the drawn attribute is already at its limit, so the loop always
// ends.
void Troop::distributeAttributePoints() {
  while (freeAttributePoints > 0) {
    const int32_t a = platform::cRand() % kAttributes;
    setAttribute(a, attributes[static_cast<size_t>(a)] + 1);
    --freeAttributePoints;
  }
}

void Troop::distributeSkillPoints() {
  int32_t misses = 0;
  for (;;) {
    // The draw precedes the check for free points, so a call with none left still advances the
    // random sequence by one.
    const int32_t s = platform::cRand() % kSkillCount;
    if (freeSkillPoints <= 0) return;
    // Draws that hit a full skill are counted over the whole call, not in a row. The 10001st ends
    // it with the remaining points unspent, which keeps the loop finite when every skill is full.
    if (skillLevel(s) < skillMaxLevel(s)) {
      setSkillLevel(s, skillLevel(s) + 1);
      --freeSkillPoints;
    } else if (++misses >= 10001) {
      return;
    }
  }
}

// Uses the shared gFace as a workspace and overwrites its skin and face values. The keys are
// unpacked, only the age is replaced, and the result is packed back into faceKeys1. With no skins
// loaded the index is 0.
void Troop::setFaceAge(float age) {
  gFace.skin = std::clamp(skinIndex, 0, std::max(gFace.skinCount - 1, 0));
  gFace.fromKeys(faceKeys1);
  gFace.age = std::clamp(age, 0.0f, 1.0f);
  gFace.toKeys(faceKeys1);
}

// A hero counts as mounted when equipment slot 8 is valid, any other troop by its flag. A mounted
// hero with skill level 5 gets (0.2 + 1.25) * 6.9, about 10.
float Troop::mapSpeed() const {
  float value = 0.0f;
  if (isHero()) {
    value = equipment[8].isValid() ? 0.04f * static_cast<float>(skillLevel(skill_role::kMountedSpeed)) + 1.25f
                                   : 0.04f * static_cast<float>(skillLevel(skill_role::kFootSpeed)) + 1.05f;
  } else {
    value = (flags & troop_flag::kMounted) != 0 ? 0.04f * static_cast<float>(skillLevel(skill_role::kMountedSpeed)) + 1.2f
                                        : 0.04f * static_cast<float>(skillLevel(skill_role::kFootSpeed)) + 1.0f;
  }
  return value * 6.9f;
}

void readTroop(Troop& troop, TextReader& reader, int32_t version) {
  reader.readString(troop.id);
  reader.readString(troop.name);
  underscoresToSpaces(troop.name);
  reader.readString(troop.pluralName);
  underscoresToSpaces(troop.pluralName);
  // Version 1 records lack this token, and reading it there would shift everything after it.
  if (version >= 2) reader.readString(troop.thirdText);
  uint64_t flags = 0;
  reader.readUInt64(flags);
  troop.flags = flags;
  int32_t place = 0;
  reader.readInt32(place);
  // One int holds both: 0x00020005 is scene 5, entry 2.
  troop.scene = place & 0xFFFF;
  troop.entry = (place >> 16) & 0xFF;
  int32_t ignored = 0;
  reader.readInt32(ignored);
  reader.readInt32(troop.faction);
  reader.readInt32(troop.upgrade1);
  reader.readInt32(troop.upgrade2);
  for (int32_t i = 0; i < Troop::kFileInventorySlots; ++i) {
    ItemSlot& slot = troop.inventory[static_cast<size_t>(i)];
    reader.readInt32(slot.kindId);
    reader.readUInt32(slot.packed);
  }
  // The file gives only the first slots, so the rest and the equipment are emptied in case the
  // troop held items before.
  for (size_t i = Troop::kFileInventorySlots; i < troop.inventory.size(); ++i) troop.inventory[i] = ItemSlot();
  troop.equipment.fill(ItemSlot());
  for (int32_t& a : troop.attributes) reader.readInt32(a);
  int32_t level = 0;
  reader.readInt32(level);
  if (level > kMaxTroopLevel) fatalError("Invalid troop level %d in file: %s", level, reader.fileName().c_str());
  // A level below 1 becomes 1, which also keeps the table index below in range.
  troop.level = std::max(level, 1);
  for (float& p : troop.proficiencies) {
    int32_t value = 0;
    reader.readInt32(value);
    p = static_cast<float>(value);
  }
  for (uint32_t& word : troop.skills) reader.readUInt32(word);
  for (uint64_t& word : troop.faceKeys1.words) reader.readUInt64(word);
  for (uint64_t& word : troop.faceKeys2.words) reader.readUInt64(word);

  // The table's last pair of thresholds bounds the draw of higher levels.
  const int32_t l = std::min(troop.level, kHighestDrawLevel);
  // The remainder stays below the divisor, so the result never reaches the next threshold: level 2
  // starts at 600 with span 760, and the largest draw gives 1359. The product needs 64 bits.
  const int64_t r = platform::cRand() % 15817;
  const int64_t span = int64_t{gTroopLevelXp[static_cast<size_t>(l + 1)]} - gTroopLevelXp[static_cast<size_t>(l)];
  troop.experience = static_cast<int32_t>(gTroopLevelXp[static_cast<size_t>(l)] + span * r / 15817);
  // Has to follow the attributes and skills, from which the maximum is computed.
  troop.hitPoints = static_cast<float>(troop.maxHitPoints());
  troop.skinIndex = static_cast<int32_t>(troop.flags & troop_flag::kSkinMask);
}

void readTroopList(TextReader& reader, std::vector<Troop>& troops) {
  const int32_t version = readFileHeader(reader);
  const int32_t count = readRecordCount(reader, kMinTroopRecordTokens, sizeof(Troop));
  // The caller's list keeps its old records until every new one has been read.
  std::vector<Troop> table(static_cast<size_t>(count));
  for (Troop& troop : table) readTroop(troop, reader, version);
  troops = std::move(table);
}

void loadTroops(std::vector<Troop>& troops) {
  TextReader reader;
  // The name comes from a variable, which must be set before this call.
  openModuleFile(reader, gTroopsFileName.c_str());
  readTroopList(reader, troops);
  reader.close();
}
