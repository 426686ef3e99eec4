// optest's record read-out (--dump KIND:ID): one line per record,
//   dump KIND ID: key=value key=value ...
// (a singleton kind, which takes no id: "dump KIND: ..."). Floats are
// written with %.9g unless a field says otherwise, flags in hex with 0x,
// lists comma-separated, texts in single quotes with control bytes, the quote
// and the backslash as \xNN.
//
// Kinds:
//   party  pos=X,Y,Z (4 decimals) ai=BEHAVIOUR,OBJECT,TX,TY face=F flags=0xH
//          members=M wounded=W prisoners=P name='N' faction=F dir=X,Y
//          scatter=S attack_weight=A pursuit_weight=P ratio=R traits=0xH
//          current=BEHAVIOUR,TARGET,TX,TY attached_to=H attached=ID,... joined=J
//          template=T icons=A,B
//          (ai: the AI settings, the behaviour the party returns to, its
//          object party and target point; current: the behaviour being
//          executed, the party it aims at and its target point; face: the map face under the
//          party, -1 none; members, wounded and prisoners count the party's
//          own stacks; icons: the map icon in the flags' low byte and the
//          second icon)
//          stacks=TROOP:COUNT:FLAGS:WOUNDED:READY:XP;... (every stack in
//          order) seeds0=S,S,... (the main party only: its first row of
//          soldier seeds, 32 ints)
//   game   wait=HOURS,FACTOR,INTERACTIVE,HELD weather=CLOUD,HAZE
//          player_troop=T share=MIN,MAX script_flags=0xH script_party=P
//          script_factor=F focus=P advantage=A menu=M flags=A,B,C
//          log_text='TEXT' day=D hours=H encounter=A,B
//          (a singleton; advantage, menu and flags are the encounter
//          state's; log_text the log entries, day and hours the calendar's,
//          encounter the two encounter parties)
//          visitor_scene=S script_hour=H (the scene of the visitor entry rows;
//          the mission's hour of day, 0 without a mission)
//   scene  flags=0xH bounds=X0,Y0,X1,Y1 water=W outer='TEXT' code='TEXT'
//          checksum=0xH (the cached content checksum, 0 when not computed)
//          entryE=TROOPS;TEAMS;GROUPS;VALUE for each entry record E with a
//          list or a value other than -53453 and the untouched 0 (list items
//          joined by '/')
//   skin   colour=HHHHHHHH (ARGB, 8 hex digits)
//   skeleton  name='TEXT' masks=H,H,H (the three bone masks, 16 hex digits
//          each); the id is the model's place in the registry, or its name
//          (--dump skeleton:skel_human)
//   settings  (singleton) bShowCasualties=B bCheatMode=B bRagdollHeadshots=B
//          bEditMode=B (the running values, 1 or 0)
//   troop  xp=X level=L hp=H maxhp=M gold=G flags=0xH faction=F skin=S
//          up1=U up2=U free_skill=N free_attr=N free_weapon=N
//          script_value=V face_age=A attr=a,b,c,d prof=p0,...,p6 name='NAME'
//          items=SLOT:KIND:MODIFIER:0xWORD;...
//          (face_age: the age key of the first face keys, 0-63; items: every
//          slot that holds an item, numbered 0-9 the equipment, 10 on the
//          inventory; WORD the slot's packed word)
//   item   price=P weight=W type=T flags=0xH thrust=0xH swing=0xH head=A
//          body=A leg=A speed=S missile_speed=M factor1=F factor2=F
//          spare=N skeleton='NAME'
//          (thrust, swing: the damage words, amount in bits 0-7 and type
//          in bits 8-9; factor1, factor2: the trade weight and stock factor;
//          skeleton: the kind's skeleton model, '' none)
//   faction name='TEXT' colour=AARRGGBB rel=R0,R1,...
//          (the display name; the relations toward every faction, in
//          faction order)
//   server (singleton) max=PLAYERS,PRIVATE password='TEXT' name='TEXT'
//          welcome='TEXT' rules=DIRECTION,GHOST,SPEED
//          pending=SCENE,TEMPLATE,FLAG,MARK teams=C0/C1/C2/C3/FACTION;...
//          (the network server's options, game rules, next mission and
//          the records of teams 0 and 1)
//   quest  status=0xH flags=0xH giver=G start=HOURS note='TEXT' name='TEXT'
//          text='TEXT' v1=A v2=B v3=C
//          (name and text: the cached display texts; v1-v3 the three stored
//          values)
//
// A kind is one row of kDumpKinds; a new kind is a new row, and new fields
// go at the end of its line.
#pragma once

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/game.h"
#include "campaign/party.h"
#include "mission/mission.h"
#include "net/network_services.h"
#include "net/ops/families.h"
#include "module/face.h"
#include "module/faction.h"
#include "module/item_kind.h"
#include "module/quest.h"
#include "module/scene.h"
#include "module/troop.h"
#include "scene/resource_manager.h"
#include "scene/skeleton.h"
#include "settings/config.h"

namespace optest_dump {

struct DumpKind {
  const char* name;
  // A singleton takes no id.
  bool singleton;
  // Whether the id names a record in use (singletons: whether it exists).
  bool (*exists)(int64_t id);
  // Every record in use, in slot order.
  void (*allIds)(std::vector<int64_t>& out);
  // The fields of the record, after "dump KIND ID: ".
  std::string (*fields)(int64_t id);
};

inline std::string formatFields(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string formatFields(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

inline bool partyInUse(int64_t id) {
  return gGame != nullptr && id >= 0 && id <= INT32_MAX && gGame->partyExists(static_cast<int32_t>(id));
}

inline void allPartyIds(std::vector<int64_t>& out) {
  if (gGame == nullptr) return;
  auto& pool = gGame->parties;
  for (int32_t id = pool.firstUsedId(); id < pool.nextNewId(); pool.nextUsedId(id)) {
    if (gGame->partyExists(id)) out.push_back(id);
  }
}

// A text in single quotes, a control byte (and the quote and backslash) as
// \xNN, so that a read-out line always splits back into its fields.
inline std::string quotedText(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '\'' || c == '\\') {
      out += formatFields("\\x%02X", byte);
    } else {
      out += c;
    }
  }
  return out + "'";
}

inline std::string partyAiFields(const Party& p) {
  std::string attached;
  for (const int32_t id : p.attached) {
    if (!attached.empty()) attached += ',';
    attached += std::to_string(id);
  }
  return formatFields(" name=%s faction=%d dir=%.9g,%.9g scatter=%.9g attack_weight=%.9g pursuit_weight=%.9g"
                      " ratio=%.9g traits=0x%x current=%d,%d,%.9g,%.9g attached_to=%d attached=%s joined=%d template=%d"
                      " icons=%d,%d",
                      quotedText(p.name.view()).c_str(), p.faction, static_cast<double>(p.moveDirection.x),
                      static_cast<double>(p.moveDirection.y), static_cast<double>(p.wanderLeash),
                      static_cast<double>(p.aggression), static_cast<double>(p.engagedFactor),
                      static_cast<double>(p.morale), p.aiTraits, p.behaviour, p.object,
                      static_cast<double>(p.targetPosition.x), static_cast<double>(p.targetPosition.y), p.host, attached.c_str(),
                      p.joinedEncounter, p.templateId, p.lowFlagByte(), p.extraInt);
}

inline std::string partyStackFields(const Party& p) {
  std::string out = " stacks=";
  for (int32_t i = 0; i < p.stackCount; ++i) {
    const PartyStack& s = p.stack(i);
    if (i > 0) out += ';';
    out += formatFields("%d:%d:%u:%d:%d:%.9g", s.troop, s.count, s.flags, s.wounded, s.readyToUpgrade,
                        static_cast<double>(s.xp));
  }
  if (p.id != gGame->mainPartyId) return out;
  out += " seeds0=";
  for (int32_t k = 0; k < Party::kSeedRowLength; ++k) {
    if (k > 0) out += ',';
    out += std::to_string(gGame->mainPartySeeds[static_cast<size_t>(k)]);
  }
  return out;
}

inline std::string partyDumpLine(int64_t id) {
  const Party& p = *gGame->party(static_cast<int32_t>(id));
  const int32_t members = p.memberCount().first;
  const int32_t healthy =
      p.countTroops(troop_filter::kHealthyOnly | troop_filter::kPrisoners | troop_filter::kWoundedHeroes);
  return formatFields("pos=%.4f,%.4f,%.4f ai=%d,%d,%.9g,%.9g face=%d flags=0x%" PRIx64
                      " members=%d wounded=%d prisoners=%d",
                      static_cast<double>(p.position[0]), static_cast<double>(p.position[1]),
                      static_cast<double>(p.position[2]), p.defaultBehaviour, p.defaultObject,
                      static_cast<double>(p.defaultTargetPosition.x), static_cast<double>(p.defaultTargetPosition.y),
                      p.currentFace, p.flags, members, members - healthy, p.prisonerCount()) +
         partyAiFields(p) + partyStackFields(p);
}

inline bool gameExists(int64_t) { return gGame != nullptr; }

inline void theGame(std::vector<int64_t>& out) {
  if (gGame != nullptr) out.push_back(0);
}

inline std::string gameFields(int64_t) {
  const Game& g = *gGame;
  const EncounterState& e = gEncounterState;
  return formatFields("wait=%.9g,%d,%d,%d weather=%.9g,%.9g player_troop=%d share=%d,%d script_flags=0x%x"
                      " script_party=%d script_factor=%.9g focus=%d advantage=%d menu=%d flags=%d,%d,%d",
                      static_cast<double>(g.waitHours), g.waitTimeFactor, g.waitInteractive, g.waitHeld,
                      static_cast<double>(g.cloudAmount), static_cast<double>(g.hazeAmount), g.playerTroop,
                      g.templateShareMin, g.templateShareMax, g.scriptFlags, g.scriptPartyId,
                      static_cast<double>(g.scriptFactor), g.focusParty, e.advantage, e.menuId, e.flagA, e.flagB,
                      e.flagC) +
         " log_text=" + quotedText(g.logText.view()) +
         formatFields(" day=%d hours=%d encounter=%d,%d", g.daysPassed, g.hoursPassed, g.encounterPartyIds[0],
                      g.encounterPartyIds[1]) +
         formatFields(" visitor_scene=%d script_hour=%.9g", gVisitorScene,
                      static_cast<double>(gMission != nullptr ? gMission->scriptHour : 0.0f));
}

inline bool sceneInUse(int64_t id) { return gGame != nullptr && id >= 0 && id < gGame->numScenes(); }

inline void allSceneIds(std::vector<int64_t>& out) {
  if (gGame == nullptr) return;
  for (int32_t id = 0; id < gGame->numScenes(); ++id) out.push_back(id);
}

inline std::string joinedEntryList(const std::vector<int32_t>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i > 0 ? "/" : "") + std::to_string(items[i]);
  return out;
}

inline std::string sceneEntryFields(Scene& scene) {
  std::string out;
  if (!scene.hasEntryRecords()) return out;
  for (int32_t e = 0; e < Scene::kEntryRecordCount; ++e) {
    const SceneEntryRecord& r = scene.entry(e);
    // A record's value is 0 only until a row first sets it (the rows set
    // -53453 or a value other than 0), so an empty record with 0 is as
    // untouched as one with -53453.
    if (r.troops.empty() && r.teams.empty() && r.groups.empty() && (r.value == -53453 || r.value == 0)) continue;
    out += formatFields(" entry%d=", e) + joinedEntryList(r.troops) + ";" + joinedEntryList(r.teams) + ";" +
           joinedEntryList(r.groups) + formatFields(";%d", r.value);
  }
  return out;
}

inline std::string sceneFields(int64_t id) {
  const Scene& s = *gGame->scene(static_cast<int32_t>(id));
  return formatFields("flags=0x%x bounds=%.9g,%.9g,%.9g,%.9g water=%.9g outer=", s.flags,
                      static_cast<double>(s.bounds[0]), static_cast<double>(s.bounds[1]),
                      static_cast<double>(s.bounds[2]), static_cast<double>(s.bounds[3]),
                      static_cast<double>(s.waterLevel)) +
         quotedText(s.outerTerrain.view()) + " code=" + quotedText(s.terrainCode.view()) +
         formatFields(" checksum=0x%" PRIx64, s.cachedContentChecksum()) +
         sceneEntryFields(*gGame->scene(static_cast<int32_t>(id)));
}

inline bool skinInUse(int64_t id) { return id >= 0 && id < static_cast<int64_t>(gFace.skins.size()); }

inline void allSkinIds(std::vector<int64_t>& out) {
  for (size_t id = 0; id < gFace.skins.size(); ++id) out.push_back(static_cast<int64_t>(id));
}

inline std::string skinFields(int64_t id) {
  return formatFields("colour=%08x", gFace.skins[static_cast<size_t>(id)].color);
}

inline bool skeletonInUse(int64_t id) {
  return id >= 0 && id < static_cast<int64_t>(gResourceManager.skeletonModels.size());
}

inline void allSkeletonIds(std::vector<int64_t>& out) {
  for (size_t id = 0; id < gResourceManager.skeletonModels.size(); ++id) out.push_back(static_cast<int64_t>(id));
}

inline std::string skeletonFields(int64_t id) {
  const SkeletonModel& m = *gResourceManager.skeletonModels[static_cast<size_t>(id)];
  return "name=" + quotedText(m.name.view()) +
         formatFields(" masks=%016" PRIx64 ",%016" PRIx64 ",%016" PRIx64, m.boneSets[0], m.boneSets[1],
                      m.boneSets[2]);
}

inline bool settingsExist(int64_t) { return true; }

inline void noSettingsIds(std::vector<int64_t>&) {}

inline std::string settingsFields(int64_t) {
  return formatFields("bShowCasualties=%d bCheatMode=%d bRagdollHeadshots=%d bEditMode=%d", bShowCasualties ? 1 : 0,
                      bCheatMode ? 1 : 0, bRagdollHeadshots ? 1 : 0, bEditMode ? 1 : 0);
}

inline bool serverExists(int64_t) { return true; }

inline void noServerIds(std::vector<int64_t>&) {}

inline std::string serverFields(int64_t) {
  const NetServer& s = gNetServer;
  const NetworkManager& m = gNetworkManager;
  std::string out = formatFields("max=%d,%d password=", s.maxPlayers, s.maxPrivatePlayers) +
                    quotedText(s.gamePassword.textForOperator().view()) +
                    " name=" + quotedText(s.serverName.view()) +
                    " welcome=" + quotedText(s.welcomeMessage.view()) +
                    formatFields(" rules=%d,%d,%d pending=%d,%d,%d,%d teams=", m.controlBlockDirection,
                                 m.ghostMode, m.combatSpeed, s.pendingScene, s.pendingMissionTemplate,
                                 s.pendingMissionFlag, s.pendingMission);
  for (int32_t t = 0; t < 2; ++t) {
    out += formatFields("%s%d/%d/%d/%d/%d", t == 0 ? "" : ";", s.teams[t][0], s.teams[t][1], s.teams[t][2],
                        s.teams[t][3], s.teams[t][4]);
  }
  return out;
}

// Kinds whose records may also be asked for by name: the id of the name,
// -1 when no record has it.
inline int64_t skeletonIdOfName(std::string_view name) {
  const auto& models = gResourceManager.skeletonModels;
  for (size_t id = 0; id < models.size(); ++id) {
    if (models[id]->name.view() == name) return static_cast<int64_t>(id);
  }
  return -1;
}

struct NamedDumpKind {
  const char* name;
  int64_t (*idOfName)(std::string_view name);
};

inline constexpr NamedDumpKind kNamedDumpKinds[] = {
    {"skeleton", skeletonIdOfName},
};

inline const NamedDumpKind* findNamedDumpKind(std::string_view kind) {
  for (const NamedDumpKind& named : kNamedDumpKinds) {
    if (kind == named.name) return &named;
  }
  return nullptr;
}

inline bool troopExists(int64_t id) { return gGame != nullptr && id >= 0 && id < gGame->numTroops(); }

inline void allTroopIds(std::vector<int64_t>& out) {
  if (gGame == nullptr) return;
  for (int32_t id = 0; id < gGame->numTroops(); ++id) out.push_back(id);
}

inline std::string troopFields(int64_t id) {
  const Troop& t = *gGame->troop(static_cast<int32_t>(id));
  std::string out = formatFields(
      "xp=%d level=%d hp=%.9g maxhp=%d gold=%d flags=0x%" PRIx64
      " faction=%d skin=%d up1=%d up2=%d free_skill=%d free_attr=%d free_weapon=%d script_value=%d face_age=%d",
      t.experience, t.level, static_cast<double>(t.hitPoints), t.maxHitPoints(), t.gold, t.flags.get(), t.faction,
      t.skin(), t.upgrade1, t.upgrade2, t.freeSkillPoints, t.freeAttributePoints, t.freeWeaponPoints, t.scriptValue,
      t.faceKeys1.ageKey());
  out += formatFields(" attr=%d,%d,%d,%d", t.attribute(0), t.attribute(1), t.attribute(2), t.attribute(3));
  out += " prof=";
  for (int32_t p = 0; p < Troop::kProficiencies; ++p) {
    out += formatFields(p == 0 ? "%.9g" : ",%.9g", static_cast<double>(t.proficiency(p)));
  }
  out += " name=" + quotedText(t.name.view()) + " items=";
  bool first = true;
  const auto addItem = [&](int32_t slot, const ItemSlot& item) {
    if (!item.isValid()) return;
    out += formatFields(first ? "%d:%d:%d:0x%X" : ";%d:%d:%d:0x%X", slot, item.kindId, item.modifier(),
                        static_cast<unsigned>(item.packed));
    first = false;
  };
  for (int32_t e = 0; e < Troop::kEquipmentSlots; ++e) addItem(e, t.equipment[static_cast<size_t>(e)]);
  for (int32_t i = 0; i < Troop::kInventorySlots; ++i) {
    addItem(i + Troop::kEquipmentSlots, t.inventory[static_cast<size_t>(i)]);
  }
  return out;
}

inline bool itemKindExists(int64_t id) { return id >= 0 && static_cast<uint64_t>(id) < gItemKinds.size(); }

inline void allItemKindIds(std::vector<int64_t>& out) {
  for (size_t id = 0; id < gItemKinds.size(); ++id) out.push_back(static_cast<int64_t>(id));
}

inline std::string itemKindFields(int64_t id) {
  const ItemKind& k = gItemKinds[static_cast<size_t>(id)];
  std::string out = formatFields(
      "price=%d weight=%.9g type=%d flags=0x%" PRIx64
      " thrust=0x%X swing=0x%X head=%d body=%d leg=%d speed=%d missile_speed=%d factor1=%.9g factor2=%.9g spare=%d",
      k.price, static_cast<double>(k.weight), k.type(), k.flags, static_cast<unsigned>(k.thrustDamageWord),
      static_cast<unsigned>(k.swingDamageWord), k.headArmor, k.bodyArmor, k.legArmor, k.speedRating, k.missileSpeed,
      static_cast<double>(k.firstFactor), static_cast<double>(k.secondFactor), k.spareWord);
  out += " skeleton=" + quotedText(k.skeleton != nullptr ? k.skeleton->name.view() : std::string_view());
  return out;
}

inline bool factionExists(int64_t id) { return gGame != nullptr && id >= 0 && id < gGame->numFactions(); }

inline void allFactionIds(std::vector<int64_t>& out) {
  for (int32_t i = 0; gGame != nullptr && i < gGame->numFactions(); ++i) out.push_back(i);
}

inline std::string factionFields(int64_t id) {
  const Faction& f = *gGame->faction(static_cast<int32_t>(id));
  std::string out = "name=" + quotedText(f.displayName().view()) + formatFields(" colour=%08X rel=", f.color());
  for (size_t i = 0; i < f.relations.size(); ++i) {
    out += formatFields(i == 0 ? "%.9g" : ",%.9g", static_cast<double>(f.relations[i]));
  }
  return out;
}

inline bool questExists(int64_t id) {
  return gGame != nullptr && id >= 0 && id < static_cast<int64_t>(gGame->quests.size());
}

inline void allQuestIds(std::vector<int64_t>& out) {
  for (size_t i = 0; gGame != nullptr && i < gGame->quests.size(); ++i) out.push_back(static_cast<int64_t>(i));
}

inline std::string questFields(int64_t id) {
  const Quest& q = gGame->quests[static_cast<size_t>(id)];
  return formatFields("status=0x%X flags=0x%X giver=%d start=%.9g note=", q.status, q.flags, q.giver,
                      static_cast<double>(q.startTime)) +
         quotedText(q.note.view()) + " name=" + quotedText(q.shownName.view()) +
         " text=" + quotedText(q.description.view()) +
         formatFields(" v1=%d v2=%d v3=%d", q.storedValues[0], q.storedValues[1], q.storedValues[2]);
}

inline constexpr DumpKind kDumpKinds[] = {
    {"party", false, partyInUse, allPartyIds, partyDumpLine},
    {"scene", false, sceneInUse, allSceneIds, sceneFields},
    {"skin", false, skinInUse, allSkinIds, skinFields},
    {"skeleton", false, skeletonInUse, allSkeletonIds, skeletonFields},
    {"settings", true, settingsExist, noSettingsIds, settingsFields},
    {"troop", false, troopExists, allTroopIds, troopFields},
    {"item", false, itemKindExists, allItemKindIds, itemKindFields},
    {"game", true, gameExists, theGame, gameFields},
    {"faction", false, factionExists, allFactionIds, factionFields},
    {"quest", false, questExists, allQuestIds, questFields},
    {"server", true, serverExists, noServerIds, serverFields},
};

inline const DumpKind* findDumpKind(std::string_view name) {
  for (const DumpKind& kind : kDumpKinds) {
    if (name == kind.name) return &kind;
  }
  return nullptr;
}

// One --dump request: the kind and an id, or every record.
struct DumpRequest {
  const DumpKind* kind = nullptr;
  bool all = false;
  int64_t id = 0;
  std::string text;
  // A record asked for by name (kNamedDumpKinds), looked up when the dump
  // is written; empty otherwise.
  std::string name;
};

}  // namespace optest_dump
