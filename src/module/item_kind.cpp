/*
 * Loads the item kinds and answers questions about them that depend on the type in the low eight
 * bits of the flags: class of weapon, requirement, holding bone, proficiency and ammunition. The
 * file's version decides which trailing parts a record has. Records are read into a local table
 * that replaces gItemKinds at the end, and an item kind's id is its position there.
 */
#include "module/item_kind.h"

#include "base/clocks.h"
#include "base/language_strings.h"
#include "base/log.h"
#include "base/record_count.h"
#include "base/stream.h"
#include "module/module_files.h"
#include "module/module_loaders.h"
#include "module/nested_count.h"
#include "scene/resource_manager.h"
#include "script/trigger.h"
#include "settings/config.h"

std::vector<ItemKind> gItemKinds;

namespace {

// The fewest tokens of a version 1 record: 22 fields with no mesh.
constexpr int32_t kMinRecordTokens = 21;

}  // namespace

ItemKind::ItemKind() : triggers(std::make_unique<SimpleTriggerList>()) { triggers->setClock(kCampaignClock); }
// The destructor and moves are defined here because the header only declares SimpleTriggerList,
// and the unique_ptr needs the complete type to delete it.
ItemKind::~ItemKind() = default;
ItemKind::ItemKind(ItemKind&&) noexcept = default;
ItemKind& ItemKind::operator=(ItemKind&&) noexcept = default;

void ItemKind::read(TextReader& reader, int32_t version, int32_t index) {
  reader.readString(id);
  reader.readString(name);
  underscoresToSpaces(name);
  reader.readString(pluralName);
  underscoresToSpaces(pluralName);
  meshCount = readNestedCount(reader, 2, sizeof(meshes[0]));
  // This check must come before the loop, since meshes is a fixed array of 16 entries.
  if (meshCount > kMaxMeshes) fatalError("Error too many variation on mesh %s", name.c_str());
  for (int32_t i = 0; i < meshCount; ++i) {
    reader.readString(meshes[static_cast<size_t>(i)].name);
    reader.readUInt64(meshes[static_cast<size_t>(i)].bits);
  }
  reader.readUInt64(flags);
  reader.readUInt64(capabilities);
  reader.readInt32(price);
  reader.readUInt64(modifierMask);
  reader.readFloat(weight);
  reader.readInt32(countValue);
  reader.readInt32(headArmor);
  reader.readInt32(bodyArmor);
  reader.readInt32(legArmor);
  reader.readInt32(difficulty);
  reader.readInt32(hitPoints);
  reader.readInt32(speedRating);
  reader.readInt32(missileSpeed);
  reader.readInt32(weaponLength);
  reader.readInt32(maxAmmo);
  reader.readInt32(thrustDamageWord);
  reader.readInt32(swingDamageWord);
  factionCount = 0;
  // With 20 listed ids, all 20 are read so that the stream reaches the triggers, but factionCount
  // becomes 16. Older files leave it at 0, which isAvailableToFaction takes as no restriction.
  if (version >= 3) {
    // Every listed id is read; the record keeps the first sixteen.
    const int32_t count = readNestedCount(reader, 1, sizeof(int32_t));
    for (int32_t i = 0; i < count; ++i) {
      int32_t faction = 0;
      reader.readInt32(faction);
      if (i < kMaxFactions) factions[static_cast<size_t>(i)] = faction;
    }
    factionCount = count < kMaxFactions ? count : kMaxFactions;
  }
  if (version >= 2) {
    EngineString owner;
    // The owner name uses the id read at the top of the record and the position in the table.
    setIndexedName(owner, "Item Kind ", index, id, "");
    triggers->read(reader, owner);
  }
  firstFactor = 1.0f;
  // The name is built once, not per record.
  static const EngineString kHorseSkeleton("skel_horse");
  // Every kind gets this same model, whatever its type, so the resource manager must be able to
  // supply it before item kinds are read. The kind does not own it.
  skeleton = gResourceManager.findSkeletonModel(kHorseSkeleton);
  if (skeleton == nullptr) fatalError("Failed to get skeleton model %s", "skel_horse");
}

bool ItemKind::isAmmunition() const {
  const uint8_t t = type();
  // Type 10 counts as ammunition here and also as a ranged weapon, while isMissileAmmo leaves it
  // out.
  return t == 5 || t == 6 || t == 10 || t == 18;
}

bool ItemKind::isMissileAmmo() const {
  const uint8_t t = type();
  return t == 5 || t == 6 || t == 18;
}

bool ItemKind::isCrossbowOrFirearm() const {
  const uint8_t t = type();
  return t == 9 || t == 16 || t == 17;
}

bool ItemKind::isWeapon() const {
  const uint8_t t = type();
  return (t >= 2 && t <= 4) || (t >= 8 && t <= 10) || t == 16 || t == 17;
}

bool ItemKind::isRangedWeapon() const {
  const uint8_t t = type();
  return (t >= 8 && t <= 10) || t == 16 || t == 17;
}

float ItemKind::weaponLengthScale() const {
  // A length of 0 means no scaling; otherwise 100 is full scale, so 95 gives 0.95.
  return weaponLength == 0 ? 1.0f : static_cast<float>(weaponLength) / 100.0f;
}

void ItemKind::requiredAttributeAndSkill(int32_t& attribute, int32_t& skill) const {
  // Set first so that types without a case, such as 5 or 11, return -1 for both.
  attribute = -1;
  skill = -1;
  const auto take = [&](int32_t a, int32_t s) {
    attribute = a;
    skill = s;
  };
  switch (type()) {
    case 1: take(iAttributeHorse, iSkillHorse); break;
    case 2: take(iAttributeOneHanded, iSkillOneHanded); break;
    case 3: take(iAttributeTwoHanded, iSkillTwoHanded); break;
    case 4: take(iAttributePolearm, iSkillPolearm); break;
    case 7:
      // Flags 0x4007 are type 7 with bit 14, so such a shield asks for the one-handed pair.
      if ((flags & item_kind_flag::kOneHandedShield) != 0) {
        take(iAttributeOneHanded, iSkillOneHanded);
      } else {
        take(iAttributeShield, iSkillShield);
      }
      break;
    case 8: take(iAttributeBow, iSkillBow); break;
    case 9: take(iAttributeCrossbow, iSkillCrossbow); break;
    case 10: take(iAttributeThrown, iSkillThrown); break;
    case 12: take(iAttributeHeadArmor, iSkillHeadArmor); break;
    case 13: take(iAttributeBodyArmor, iSkillBodyArmor); break;
    case 14: take(iAttributeFootArmor, iSkillFootArmor); break;
    case 15: take(iAttributeHandArmor, iSkillHandArmor); break;
    case 16: take(iAttributePistol, iSkillPistol); break;
    case 17: take(iAttributeMusket, iSkillMusket); break;
    default: break;
  }
}

int32_t ItemKind::holdBone() const {
  // The hold code wins over the type: flags 0x102 give bone 14 although type 2 alone gives 19.
  // Code 0 and codes above 3 fall through to the type.
  switch ((flags >> 8) & 0xF) {
    case 1: return 14;
    case 2: return 19;
    case 3: return 12;
    default: break;
  }
  switch (type()) {
    case 2: case 3: case 4: case 9: case 10: case 16: case 17: return 19;
    case 7: return 12;
    case 8: return 14;
    default: return -1;
  }
}

int32_t ItemKind::proficiencyIndex(bool twoHandedAsOneHanded) const {
  switch (type()) {
    case 2: return 0;
    case 4: return 2;
    case 8: return 3;
    case 9: return 4;
    case 10: return 5;
    case 16: case 17: return 6;
    // Type 3 has no case of its own and ends here with index 1, or 0 when it is to count as
    // one-handed. Types that are not weapons get the same answer, so the result does not show
    // whether the item is a weapon.
    default: return twoHandedAsOneHanded ? 0 : 1;
  }
}

int32_t ItemKind::defaultAmmoKind() const {
  uint8_t ammo = 0;
  switch (type()) {
    case 8: ammo = 5; break;
    case 9: ammo = 6; break;
    case 16: case 17: ammo = 18; break;
    // Type 10 has no separate ammunition kind and returns -1 like the melee types.
    default: return -1;
  }
  // Scanning upwards makes the lowest id win when several kinds of the type carry the default
  // flag. An empty table gives -1.
  for (size_t i = 0; i < gItemKinds.size(); ++i) {
    const ItemKind& k = gItemKinds[i];
    if (k.type() == ammo && (k.flags & item_kind_flag::kDefaultAmmunition) != 0) return static_cast<int32_t>(i);
  }
  return -1;
}

bool ItemKind::isAvailableToFaction(int32_t faction) const {
  if (factionCount == 0) return true;
  for (int32_t i = 0; i < factionCount; ++i) {
    if (factions[static_cast<size_t>(i)] == faction) return true;
  }
  return false;
}

const EngineString& ItemKind::displayName() const {
  const EngineString* text = findLanguageString(id);
  return text != nullptr ? *text : name;
}

const EngineString& ItemKind::displayPluralName() const {
  // The key is the id with "_pl" added, so "itm_x" looks for "itm_x_pl". The fallback is a
  // reference to this kind's own member and lasts no longer than the kind.
  const EngineString* text = findLanguageString(EngineString::concatCString(id, "_pl"));
  return text != nullptr ? *text : pluralName;
}

void readItemKindList(TextReader& reader) {
  const int32_t version = readFileHeader(reader);
  const int32_t count = readRecordCount(reader, kMinRecordTokens, sizeof(ItemKind));
  std::vector<ItemKind> kinds(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) kinds[static_cast<size_t>(i)].read(reader, version, i);
  // This replaces the whole table, so pointers and references to earlier kinds, and display names
  // that came from their members, must not be used afterwards.
  gItemKinds = std::move(kinds);
}

void loadItemKinds() {
  TextReader reader;
  openModuleFile(reader, gItemKindsFileName.c_str());
  readItemKindList(reader);
  reader.close();
}
