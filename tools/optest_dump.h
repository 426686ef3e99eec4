// optest's record read-out (--dump KIND:ID): one line per record,
//   dump KIND ID: key=value key=value ...
// (a singleton kind, which takes no id: "dump KIND: ..."). Floats are
// written with %.9g unless a field says otherwise, flags in hex with 0x,
// lists comma-separated, texts in single quotes with control bytes as \xNN.
//
// Kinds:
//   party  pos=X,Y,Z (4 decimals) ai=BEHAVIOUR,OBJECT,TX,TY face=F flags=0xH
//          members=M wounded=W prisoners=P
//          (ai: the behaviour, its object party and target point; face: the
//          map face under the party, -1 none; members, wounded and prisoners
//          count the party's own stacks)
//   faction name='TEXT' colour=AARRGGBB rel=R0,R1,...
//          (the display name; the relations toward every faction, in
//          faction order)
//   quest  status=0xH flags=0xH giver=G start=HOURS note='TEXT' name='TEXT'
//          text='TEXT' v1=A v2=B v3=C
//          (name and text: the cached display texts; v1-v3 the three stored
//          values)
//   game   log_text='TEXT' day=D hours=H encounter=A,B  (a singleton)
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
#include "module/faction.h"
#include "module/quest.h"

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

inline std::string partyFields(int64_t id) {
  const Party& p = *gGame->party(static_cast<int32_t>(id));
  const int32_t members = p.memberCount().first;
  // Member troops less the healthy regulars and the heroes who are not
  // wounded.
  const int32_t healthy =
      p.countTroops(troop_filter::kHealthyOnly | troop_filter::kPrisoners | troop_filter::kWoundedHeroes);
  return formatFields("pos=%.4f,%.4f,%.4f ai=%d,%d,%.9g,%.9g face=%d flags=0x%" PRIx64
                      " members=%d wounded=%d prisoners=%d",
                      static_cast<double>(p.position[0]), static_cast<double>(p.position[1]),
                      static_cast<double>(p.position[2]), p.behaviour, p.object,
                      static_cast<double>(p.targetPosition.x), static_cast<double>(p.targetPosition.y),
                      p.currentFace, p.flags, members, members - healthy, p.prisonerCount());
}

// Texts in single quotes, a control byte (and the quote and backslash) as
// \xNN.
inline std::string quotedDumpText(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '\'' || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "'";
}

inline bool factionExists(int64_t id) { return gGame != nullptr && id >= 0 && id < gGame->numFactions(); }

inline void allFactionIds(std::vector<int64_t>& out) {
  for (int32_t i = 0; gGame != nullptr && i < gGame->numFactions(); ++i) out.push_back(i);
}

inline std::string factionFields(int64_t id) {
  const Faction& f = *gGame->faction(static_cast<int32_t>(id));
  std::string out = "name=" + quotedDumpText(f.displayName().view()) + formatFields(" colour=%08X rel=", f.color());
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
         quotedDumpText(q.note.view()) + " name=" + quotedDumpText(q.shownName.view()) +
         " text=" + quotedDumpText(q.description.view()) +
         formatFields(" v1=%d v2=%d v3=%d", q.storedValues[0], q.storedValues[1], q.storedValues[2]);
}

inline bool gameExists(int64_t) { return gGame != nullptr; }

inline void noDumpIds(std::vector<int64_t>&) {}

inline std::string gameFields(int64_t) {
  const Game& g = *gGame;
  return "log_text=" + quotedDumpText(g.logText.view()) +
         formatFields(" day=%d hours=%d encounter=%d,%d", g.daysPassed, g.hoursPassed, g.encounterPartyIds[0],
                      g.encounterPartyIds[1]);
}

inline constexpr DumpKind kDumpKinds[] = {
    {"party", false, partyInUse, allPartyIds, partyFields},
    {"faction", false, factionExists, allFactionIds, factionFields},
    {"quest", false, questExists, allQuestIds, questFields},
    {"game", true, gameExists, noDumpIds, gameFields},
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
