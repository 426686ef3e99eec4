/*
 * Builds the server-log text for a death, either as a plain line (killer, icon, victim) or as
 * fields split by the configured separator. killLineFor picks the form from bAdvancedLogFormat;
 * the field form opens with death, kill or teamkill and the names, then adds what the victim's
 * pending blow can tell and returns early once there is nothing further. Names, weapons and bones
 * pass through killLineField on the way in, so a field cannot break the line. Nothing is stored
 * here, but gMission must exist, since it is read without a check.
 */
#include "mission/kill_line.h"

#include <cstddef>
#include <array>
#include <string>
#include <string_view>

#include "base/base_settings.h"
#include "base/engine_string.h"
#include "mission/agent.h"
#include "mission/blow.h"
#include "mission/missile.h"
#include "mission/mission.h"
#include "module/face.h"
#include "module/item_kind.h"
#include "module/skin.h"
#include "scene/skeleton.h"
#include "settings/config.h"

namespace {

// Indexed directly by the kill-feed class, so the order must follow the class numbers: class 0 is
// the headshot. The blanks around each tag separate it from the names in the plain line.
constexpr std::array<const char*, 27> kKillFeedIcons = {
    " <img=ico_headshot> ",     " <img=ico_couchedlance> ", " <img=ico_punch> ",      " <img=ico_horseimpact> ",
    " <img=ico_bow> ",          " <img=ico_crossbow> ",     " <img=ico_axethrow> ",   " <img=ico_knifethrow> ",
    " <img=ico_javelin> ",      " <img=ico_stonethrow> ",   " <img=ico_pistol> ",     " <img=ico_musket> ",
    " <img=ico_swordone> ",     " <img=ico_swordtwo> ",     " <img=ico_axeone> ",     " <img=ico_axetwo> ",
    " <img=ico_blunt> ",        " <img=ico_spear> ",        " <img=ico_morningstar> ", " <img=ico_maul> ",
    " <img=ico_custom_1> ",     " <img=ico_custom_2> ",     " <img=ico_custom_3> ",   " <img=ico_custom_4> ",
    " <img=ico_custom_5> ",     " <img=ico_custom_6> ",     " <img=ico_custom_7> ",
};

// Names come from scripts and module data: a CR, LF or separator inside a
// field would break the line apart, so each becomes a blank.
std::string killLineField(std::string_view text, char separator) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n' || c == separator) c = ' ';
  }
  return out;
}

std::string itemName(const ItemSlot& item) {
  if (!item.isValid() || item.kindRecord() == nullptr) return std::string();
  return std::string(item.displayName().view());
}

// The bone of the hit part in the victim's skin skeleton; null when the
// skin, its skeleton or the bone is missing.
const SkeletonModelBone* killLineHitBone(const Agent& victim, int32_t part) {
  // The part and skin index are range-checked before use; a null result makes killLineFor leave
  // the bone field out.
  if (part < 0 || victim.skin < 0 || static_cast<size_t>(victim.skin) >= gFace.skins.size()) return nullptr;
  const SkeletonModel* model = gFace.skins[static_cast<size_t>(victim.skin)].skeleton;
  if (model == nullptr || static_cast<size_t>(part) >= model->bones.size()) return nullptr;
  return &model->bones[static_cast<size_t>(part)];
}

}  // namespace

const char* killFeedIconText(int32_t killFeedClass) {
  if (killFeedClass < 0 || killFeedClass >= static_cast<int32_t>(kKillFeedIcons.size())) return "";
  return kKillFeedIcons[static_cast<size_t>(killFeedClass)];
}

std::string killLineFor(const Agent& victim, int32_t creditedKiller, int32_t killFeedClass) {
  const Mission& m = *gMission;
  const bool validKiller = m.isValidAgentId(creditedKiller);
  const int32_t cls = killFeedClass;
  if (!bAdvancedLogFormat) {
    // No separator here, but a CR or LF would still split the log line.
    constexpr char kNoSeparator = '\r';
    std::string line;
    if (validKiller && creditedKiller != victim.id) {
      line += killLineField(m.agent(creditedKiller).name(false).view(), kNoSeparator);
    }
    line += killFeedIconText(cls);
    line += killLineField(victim.name(false).view(), kNoSeparator);
    return line;
  }
  const char sep = cLogSeparatorChar;
  const std::string victimName = killLineField(victim.name(false).view(), sep);
  // The separator is wrapped in a string because adding a char to a literal would move the pointer
  // instead of joining text.
  if (!validKiller) return "death" + std::string(1, sep) + victimName;
  const Agent& killer = m.agent(creditedKiller);
  // A suicide is logged as a kill with the victim as its own killer, not as a teamkill, and a team
  // relation of 1 counts only while noTeamDamage is 0.
  const bool teamkill = creditedKiller != victim.id && m.teamRelation(victim.team(), killer.team()) == 1 &&
                        m.noTeamDamage == 0;
  std::string line = teamkill ? "teamkill" : "kill";
  line += sep;
  line += victimName;
  line += sep;
  line += killLineField(killer.name(true).view(), sep);
  if (victim.pendingBlow == 0) return line;
  const Blow& b = victim.blow;
  line += sep;
  // These kinds carry no weapon or bone, so one word ends the line; melee, couch and bracing blows
  // go on below.
  switch (b.kind) {
    case Blow::kStun: return line + "stun";
    case Blow::kFall: return line + "fall";
    case Blow::kKick: return line + "kick";
    case Blow::kCharge: return line + "charge";
    case Blow::kPunch: return line + "punch";
    case Blow::kMelee:
    case Blow::kCouch:
    case Blow::kBracing: break;
    default: return line + "unknown";
  }
  if (b.isRanged()) {
    line += "ranged";
    line += sep;
    line += killLineField(itemName(b.weapon), sep);
    line += sep;
    // The separator before this is written even when the ammunition is not, so the bone stays the
    // fourth blow field: with ';' a thrown weapon gives "ranged;name;;bone".
    if (b.missile != nullptr && b.missile->ammunition.kindId != b.weapon.kindId) {
      line += killLineField(itemName(b.missile->ammunition), sep);
    }
  } else {
    line += b.kind == Blow::kMelee ? "melee" : (b.kind == Blow::kCouch ? "couch" : "bracing");
    line += sep;
    line += killLineField(itemName(b.weapon), sep);
  }
  if (const SkeletonModelBone* bone = killLineHitBone(victim, b.hitPart)) {
    line += sep;
    line += killLineField(bone->name.view(), sep);
  }
  return line;
}
