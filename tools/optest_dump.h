// optest's record read-out (--dump KIND:ID): one line per record,
//   dump KIND ID: key=value key=value ...
// (a singleton kind, which takes no id: "dump KIND: ..."). Floats are
// written with %.9g unless a field says otherwise, flags in hex with 0x,
// lists comma-separated, texts in single quotes with control bytes as \xNN.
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
//   game   wait=HOURS,FACTOR,INTERACTIVE,HELD weather=CLOUD,HAZE
//          player_troop=T share=MIN,MAX script_flags=0xH script_party=P
//          script_factor=F focus=P advantage=A menu=M flags=A,B,C
//          (a singleton; advantage, menu and flags are the encounter
//          state's)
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

// A text in single quotes, control bytes and quotes as \xNN.
inline std::string quotedText(const EngineString& text) {
  std::string out = "'";
  for (const char c : text.view()) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f || c == '\'' || c == '\\') {
      out += formatFields("\\x%02x", b);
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
                      quotedText(p.name).c_str(), p.faction, static_cast<double>(p.moveDirection.x),
                      static_cast<double>(p.moveDirection.y), static_cast<double>(p.wanderLeash),
                      static_cast<double>(p.aggression), static_cast<double>(p.engagedFactor),
                      static_cast<double>(p.morale), p.aiTraits, p.behaviour, p.object,
                      static_cast<double>(p.targetPosition.x), static_cast<double>(p.targetPosition.y), p.host, attached.c_str(),
                      p.joinedEncounter, p.templateId, p.lowFlagByte(), p.extraInt);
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
         partyAiFields(p);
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
                      e.flagC);
}

inline constexpr DumpKind kDumpKinds[] = {
    {"party", false, partyInUse, allPartyIds, partyDumpLine},
    {"game", true, gameExists, theGame, gameFields},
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
};

}  // namespace optest_dump
