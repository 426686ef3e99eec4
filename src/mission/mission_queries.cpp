// Mission-wide queries and effects: teams with agents and their strength,
// a player taking an agent, clearing the mission's dynamic content, the
// choice of a spawn entry and the timed transitions.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "base/clocks.h"
#include "base/math_utils.h"
#include "base/position.h"
#include "base/random.h"
#include "base/vector.h"
#include "campaign/game.h"
#include "mission/agent.h"
#include "mission/group.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/mission_players.h"
#include "settings/config.h"

namespace {

constexpr int32_t kPlayerAgentSetKind = 50;
constexpr int32_t kContentClearedKind = 41;
// The entry records rewound by a clear.
constexpr int32_t kClearedEntryCount = 32;
// A clear holds the mission timer this long.
constexpr float kClearedHoldSeconds = 3.0f;

// Reads the counter that noteAgentAliveState maintains. The team is not range-checked, so callers
// keep it within 0..kTeamCount - 1.
int32_t aliveCount(const Mission& m, int32_t team) { return m.teamAliveCounts[static_cast<size_t>(team)][0]; }

// Not clamped: it passes 1 once the time is up. Callers test for a duration above 0 first, which
// avoids a division by zero.
float transitionT(float duration, const GameTimer& timer) { return timer.elapsedSeconds() / duration; }

}  // namespace

// Moves the agent between team counters by comparing its present team with the one it was last
// counted under. Repeated calls are harmless: when an agent of team 2 dies, the first call lowers
// that counter and stores -1, and the next returns at once. A death, revival or team change that
// is not followed by a call leaves the counters stale.
void Mission::noteAgentAliveState(Agent& a) {
  const int32_t team = a.isAlive() && a.teamNumber >= 0 && a.teamNumber < TeamInfo::kTeamCount ? a.teamNumber : -1;
  if (team == a.countedAliveTeam) return;
  if (a.countedAliveTeam >= 0) --teamAliveCounts[static_cast<size_t>(a.countedAliveTeam)][0];
  if (team >= 0) ++teamAliveCounts[static_cast<size_t>(team)][0];
  a.countedAliveTeam = team;
}

int32_t Mission::countTeamsWithAgents() const {
  int32_t n = 0;
  for (int32_t t = 0; t < TeamInfo::kTeamCount; ++t) n += aliveCount(*this, t) > 0 ? 1 : 0;
  return n;
}

int32_t Mission::lastTeamWithAgents() const {
  for (int32_t t = TeamInfo::kTeamCount - 1; t >= 0; --t) {
    if (aliveCount(*this, t) > 0) return t;
  }
  return -1;
}

// Needs a valid player agent. A living member of a team whose relation to the player's is -1
// answers false at once; otherwise the time since lastEnemySeen decides.
bool Mission::noEnemiesLeftFor(float seconds) const {
  if (!isValidAgentId(playerAgentId)) return false;
  const int32_t own = agent(playerAgentId).team();
  for (int32_t t = 0; t < TeamInfo::kTeamCount; ++t) {
    if (teamRelation(own, t) == -1 && aliveCount(*this, t) > 0) return false;
  }
  const double since = static_cast<double>(gameClockNow(kMissionClock) - lastEnemySeen) / kTicksPerSecond;
  return since >= static_cast<double>(seconds);
}

// Turns the number of living allies into a strength relative to battle size and advantage. The
// result is 0 when there are no allies or no player agent on a valid team, and otherwise at least
// 1.
int32_t Mission::scaledAllyStrength(int32_t team) const {
  if (team < 0 || team >= TeamInfo::kTeamCount) return 0;
  int64_t n = 0;
  for (int32_t k = 0; k < TeamInfo::kTeamCount; ++k) {
    if (teamRelation(team, k) >= 1) n += aliveCount(*this, k);
  }
  if (n == 0 || !isValidAgentId(playerAgentId)) return 0;
  const int32_t playerTeam = agent(playerAgentId).teamNumber;
  if (playerTeam < 0 || playerTeam >= TeamInfo::kTeamCount) return 0;
  // The advantage counts for the player's side, so its sign flips for a team hostile to the
  // player. A larger value raises the divisor and lowers the strength: 15 gives f = 2, while -15
  // gives 0, clamped to 0.2.
  const int32_t a = teamRelation(team, playerTeam) < 0 ? -battleAdvantage : battleAdvantage;
  const float f = std::clamp((static_cast<float>(a) + 15.0f) / 15.0f, 0.2f, 2.5f);
  // With fBattleSize 0.5 and f = 1 the divisor is 3.25, so 10 allies scale to about 3.08 and count
  // as 3.
  const float k = 1.0f / ((fBattleSize * 4.0f + 1.25f) * f);
  const float scaled = k * static_cast<float>(n);
  const float whole = std::floor(scaled);
  // An exact half rounds down: 2.5 becomes 2.
  const int64_t rounded = static_cast<int64_t>(whole) + (scaled - whole > 0.5f ? 1 : 0);
  return static_cast<int32_t>(std::clamp<int64_t>(rounded, 1, INT32_MAX));
}

// An invalid agent id changes nothing and sends nothing. Player 0 also takes over the mission's
// own player state; other numbers, negative ones included, get the client controller. The message
// keeps the default audience, every ready player.
void Mission::setPlayerAgent(int32_t player, int32_t agentId) {
  if (!isValidAgentId(agentId)) return;
  Agent& a = agent(agentId);
  MissionPlayers* players = missionPlayers();
  if (players != nullptr && player >= 0 && player < players->slotCount()) players->setAgent(player, agentId);
  a.player = player;
  if (player == 0) {
    // The server's own player.
    a.controller = Agent::kMissionPlayerController;
    playerAgentId = agentId;
    cameraFrame.o = a.position;
    if (gGame != nullptr) gGame->playerTroop = a.troop;
    deathValues = {0, 0};
    cameraValue = 1;
  } else {
    a.controller = Agent::kClientController;
  }
  if (player >= 0) {
    // The agent joins the group that carries the player's own number; a negative player leaves the
    // group alone.
    a.group = player;
    groupAt(a.groupIndex()).offerLeadership(agentId);
  }
  MissionMessageFields message;
  message.kind = kPlayerAgentSetKind;
  message.intCount = 2;
  message.ints[0] = player;
  message.ints[1] = agentId;
  queueMissionMessage(message);
}

// Empties the pools first, then detaches the players, so that no active slot keeps the id of a
// removed agent. Groups are reset last, after their agents are gone. The loops remove slot i and
// then step on from it, so nextUsed has to work from a slot just freed.
void Mission::clearDynamicContent() {
  for (int32_t i = missiles.firstUsed(); i < missiles.usedEnd(); missiles.nextUsed(i)) removeMissile(i);
  for (int32_t i = missionObjects.firstUsed(); i < missionObjects.usedEnd(); missionObjects.nextUsed(i)) {
    // Objects not marked prunable stay in the scene.
    if (missionObject(i).prunable != 0) removeMissionObject(i, false);
  }
  for (int32_t i = agents.firstUsed(); i < agents.usedEnd(); agents.nextUsed(i)) removeAgent(i);
  if (MissionPlayers* players = missionPlayers(); players != nullptr) {
    for (int32_t s = 0; s < players->slotCount(); ++s) {
      if (players->isActive(s)) players->setAgent(s, -1);
    }
  }
  // A record keeps two counters and, besides its starting frame, the live
  // and row frames: both counters are cleared and both frames rewound.
  for (int32_t e = 0; e < kClearedEntryCount; ++e) {
    EntrySpawnRecord& r = entrySpawnRecords[static_cast<size_t>(e)];
    r.rowCount = 0;
    r.placeCount = 0;
    r.liveFrame = r.startFrame;
    r.rowFrame = r.startFrame;
  }
  missionTimer.resetWithDelay(kClearedHoldSeconds);
  clearedFlag = 1;
  for (size_t g = 0; g < groups.size(); ++g) groups[g].reset(static_cast<int32_t>(g));
}

void Mission::clearDynamicContentAndNotify() {
  clearDynamicContent();
  MissionMessageFields message;
  message.kind = kContentClearedKind;
  queueMissionMessage(message);
}

namespace {

float squaredDistance(const Vector3& a, const Vector3& b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  const float dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// Spawn flag bits (the module's operation passes them).
constexpr int32_t kSpawnIgnoreTeammates = 0x1;
constexpr int32_t kSpawnLowEntries = 0x4;
// The bits from here to kSpawnTeam1FarEntry32 each apply to one team. The first three lower the
// score of entries close to the reference entry, and the next three lower that of entries far from
// it.
constexpr int32_t kSpawnTeam0NearEntry32 = 0x8;
constexpr int32_t kSpawnTeam1NearEntry0 = 0x10;
constexpr int32_t kSpawnTeam1NearEntry66 = 0x20;
constexpr int32_t kSpawnTeam0FarEntry0 = 0x40;
constexpr int32_t kSpawnTeam0FarEntry66 = 0x80;
constexpr int32_t kSpawnTeam1FarEntry32 = 0x100;
constexpr int32_t kSpawnTeam0HighEntries = 0x200;
constexpr int32_t kSpawnTeam1HighEntries = 0x400;
constexpr int32_t kSpawnAwayFromOthers = 0x800;
constexpr int32_t kSpawnLightCrowding = 0x1000;
// Entries 0..63 are candidates; entry 66 serves only as a reference point.
constexpr int32_t kSpawnEntryCount = 64;

}  // namespace

// Multiplies six independent factors and a small random one, so a single factor near 0 rules an
// entry out whatever the others say. Distances are compared squared, and 250000 (500 squared)
// stands for nobody found.
float Mission::scoreSpawnEntry(int32_t team, int32_t flags, int32_t e) const {
  const auto entryPoint = [this](int32_t n) { return entrySpawnRecords[static_cast<size_t>(n)].liveFrame.o; };
  const bool hasFlagKinds = teamFlagKinds[0] >= 0 || teamFlagKinds[1] >= 0;
  const int32_t ownFlagKind = team >= 0 && team < 2 ? teamFlagKinds[static_cast<size_t>(team)] : -1;
  const float w1 = (flags & kSpawnLightCrowding) != 0 ? 0.1f : 0.2f;
  const float w2 = (flags & kSpawnLightCrowding) != 0 ? 0.06f : 0.12f;
  const Vector3 p = entryPoint(e);
  float factorA = 1.0f;
  if (hasFlagKinds) {
    float own = -1.0f;
    float other = 250000.0f;
    for (int32_t id : flagObjects) {
      if (!isValidMissionObjectId(id)) continue;
      const MissionObject& o = missionObject(id);
      const float d = squaredDistance(o.frame.o, p);
      if (o.kindId == ownFlagKind) {
        if (own < 0.0f || d < own) own = d;
      } else {
        other = std::min(other, d);
      }
    }
    // An own flag costs up to 0.2 between 40 and 170 away, and the nearest other flag object up to
    // 0.6 within 130. Own at 105 and other at 65 give 1 - 0.1 - 0.45 = 0.45. With no own flag, own
    // stays -1, whose root clamps to 40 and costs nothing.
    factorA = 1.0f - ((std::clamp(std::sqrt(std::fabs(own)), 40.0f, 170.0f) - 40.0f) / 130.0f) * 0.2f -
              (1.0f - std::min(other, 16900.0f) / 16900.0f) * 0.6f;
  }
  float block = 1.0f;
  bool crowded = false;
  float mate1 = 250000.0f;
  float mate2 = 250000.0f;
  float other1 = 250000.0f;
  float other2 = 250000.0f;
  for (int32_t i = agents.firstUsed(); i < agents.usedEnd(); agents.nextUsed(i)) {
    const Agent& a = agent(i);
    if (!a.isAlive() || !a.isHuman()) continue;
    const float d = squaredDistance(a.position, p);
    // With kSpawnIgnoreTeammates set, teammates fall through to the branches below and are treated
    // like everyone else.
    if ((flags & kSpawnIgnoreTeammates) == 0 && a.teamNumber == team) {
      if (d < 0.64f) {
        block = 0.12f;
        crowded = true;
      } else if (d < mate1) {
        // The old nearest moves down before it is overwritten, so mate1 and mate2 stay the two
        // smallest: 100, 400, 225 end as 100 and 225.
        mate2 = mate1;
        mate1 = d;
      } else if (d < mate2) {
        mate2 = d;
      }
    } else if (d < 4.0f) {
      block = 0.0f;
      crowded = true;
    } else if (d < other1) {
      other2 = other1;
      other1 = d;
    } else if (d < other2) {
      other2 = d;
    }
  }
  // Steps at distances 3, 4, 6 and 8 from the nearest other agent.
  const float s = other1 < 9.0f ? 0.2f : other1 < 16.0f ? 0.4f : other1 < 36.0f ? 0.6f : other1 < 64.0f ? 0.8f : 1.0f;
  float factorB = s * block;
  if (!crowded) {
    // Others within 30 cost score, as do teammates beyond 30, with the full cost from 50 on. With
    // the nearest other at 15, the second beyond 30 and both teammates within 30, the loss is 0.75
    // * 0.2 and 0.85 remains. Without teammates both of their terms are at their maximum.
    factorB -= ((900.0f - std::min(other1, 900.0f)) / 900.0f) * s * w1 +
               ((900.0f - std::min(other2, 900.0f)) / 900.0f) * s * w2 +
               std::min(1.0f, (std::max(mate1, 900.0f) - 900.0f) / 1600.0f) * s * w1 +
               std::min(1.0f, (std::max(mate2, 900.0f) - 900.0f) / 1600.0f) * s * w2;
  }
  float factorC = 1.0f;
  if ((flags & kSpawnAwayFromOthers) != 0) {
    // Here distance from others costs score: beyond 30 the factor falls, down to 0.3 when the two
    // nearest are both about 153 or more away.
    factorC = 1.0f - std::clamp(other1 - 900.0f, 0.0f, 22500.0f) * 0.42f / 22500.0f -
              std::clamp(other2 - 900.0f, 0.0f, 22500.0f) * 0.28f / 22500.0f;
  }
  const float h = p.z - groundQueryAt(p);
  float factorD = 1.0f;
  if ((flags & kSpawnLowEntries) != 0) {
    // An entry 1.1 above the ground gets 0.5. The cap at 0.999 keeps the factor positive, so very
    // high entries can still be ranked. This bit outranks the two high-entry bits.
    if (h > 0.1f) factorD = 1.0f - std::min((h - 0.1f) * 0.5f, 0.999f);
  } else if ((team == 0 && (flags & kSpawnTeam0HighEntries) != 0) ||
             (team == 1 && (flags & kSpawnTeam1HighEntries) != 0)) {
    // Rises from 0.5 at ground level to 1 at a height of 3.
    if (h < 3.0f) factorD = 1.0f - ((3.0f - h) / 3.0f) * 0.5f;
  }
  int32_t referenceE = -1;
  if (team == 0 && (flags & kSpawnTeam0NearEntry32) != 0) {
    referenceE = 32;
  } else if (team == 1 && (flags & kSpawnTeam1NearEntry66) != 0) {
    referenceE = 66;
  } else if (team == 1 && (flags & kSpawnTeam1NearEntry0) != 0) {
    referenceE = 0;
  }
  float factorE = 1.0f;
  if (referenceE >= 0) {
    const float e2 = squaredDistance(p, entryPoint(referenceE));
    // Full score from 85 away; at about 65 or nearer only 0.009 is left. A squared distance of
    // 5725 gives 0.5.
    factorE = 1.0f - (7225.0f - std::clamp(e2, 4252.0f, 7225.0f)) / 3000.0f;
  }
  float factorF = 1.0f;
  if (team == 0 && (flags & kSpawnTeam0FarEntry0) != 0) {
    const float e2 = squaredDistance(p, entryPoint(0));
    // Full score within 50 of the entry, falling to 0.2 from 80 on. A squared distance of 4450
    // gives 0.6. The variant for entry 66 falls to 0.05, already at 75.
    factorF = 1.0f - (std::clamp(e2, 2500.0f, 6400.0f) - 2500.0f) * 0.8f / 3900.0f;
  } else if (team == 0 && (flags & kSpawnTeam0FarEntry66) != 0) {
    const float e2 = squaredDistance(p, entryPoint(66));
    factorF = 1.0f - (std::clamp(e2, 2500.0f, 5625.0f) - 2500.0f) * 0.95f / 3125.0f;
  } else if (team == 1 && (flags & kSpawnTeam1FarEntry32) != 0) {
    const float e2 = squaredDistance(p, entryPoint(32));
    factorF = 1.0f - (std::clamp(e2, 2500.0f, 6400.0f) - 2500.0f) * 0.8f / 3900.0f;
  }
  const float r = randomUnitFloat();
  return (1.0f - 0.1f * r) * factorB * factorC * factorE * factorF * factorD * factorA;
}

// Scores a random sample of the entries and returns the best, or -1 when the draws picked none, so
// callers must handle -1.
int32_t Mission::chooseSpawnPoint(int32_t team, int32_t flags) const {
  int32_t humans = 0;
  for (int32_t i = agents.firstUsed(); i < agents.usedEnd(); agents.nextUsed(i)) {
    const Agent& a = agent(i);
    if (a.isAlive() && a.isHuman()) ++humans;
  }
  // Each entry is scored with a chance of about one in k. With 20 humans k is 4, about 16 of 64
  // entries per pass, which offsets the longer agent scan inside each score.
  const int32_t k = humans < 8 ? 2 : humans < 16 ? 3 : humans < 32 ? 4 : humans < 64 ? 5 : 6;
  int32_t best = -1;
  float bestScore = -1000000.0f;
  // A second pass runs only when the first found nothing scoring at least 0.2. It keeps the
  // earlier best and can only improve on it.
  for (int32_t pass = 0; pass < 2 && bestScore < 0.2f; ++pass) {
    for (int32_t e = 0; e < kSpawnEntryCount; ++e) {
      if (e == best || randomInt(k) != 0) continue;
      const float v = scoreSpawnEntry(team, flags, e);
      if (v > bestScore) {
        bestScore = v;
        best = e;
      }
    }
  }
  return best;
}

// A duration of 0 or less means nothing is running and from is the settled value. Going from 2 to
// 6 over 4 seconds gives 3 after one second.
float Mission::currentTransitionValueA() const {
  const Transition<float>& t = firstTransition;
  if (t.duration <= 0.0f) return t.from;
  const float x = transitionT(t.duration, t.timer);
  return x < 1.0f ? (1.0f - x) * t.from + x * t.to : t.to;
}

float Mission::currentTransitionValueB() const {
  const Transition<float>& t = secondTransition;
  if (t.duration <= 0.0f) return t.from;
  const float x = transitionT(t.duration, t.timer);
  return x < 1.0f ? (1.0f - x) * t.from + x * t.to : t.to;
}

// Blends only while transitionWord is negative; otherwise the start frame is returned.
Position Mission::currentTransitionVector() const {
  const Transition<Position>& t = vectorTransition;
  if (!(t.duration > 0.0f && transitionWord < 0)) return t.from;
  float x = transitionT(t.duration, t.timer);
  if (transitionOscillations > 0) {
    // Reshapes linear progress into a sine that still runs from 0 to 1. With a count of 3 it
    // reaches the target at a third of the time, is back at the start at two thirds and ends on
    // the target.
    const float c = static_cast<float>(transitionOscillations);
    const float pi = std::numbers::pi_v<float>;
    const float denominator = 2.0f * std::sin(c * pi / 2.0f);
    // An even count makes the denominator 0: the blend then stays at its start.
    x = std::fabs(denominator) > 1e-6f ? std::sin((x - 0.5f) * c * pi) / denominator + 0.5f : 0.0f;
  }
  if (x >= 1.0f) return t.to;
  Position blend = Position::lerp(t.from, t.to, x);
  // Blended axes lose unit length and right angles, so they are restored before the result is used
  // as a rotation.
  blend.rot.orthonormalize();
  return blend;
}

// Unlike the other three this one changes state: once finished, the target becomes from and the
// duration 0, so later calls return at the first test.
uint32_t Mission::currentTransitionColor() {
  Transition<uint32_t>& t = colourTransition;
  if (t.duration <= 0.0f) return t.from;
  const float x = transitionT(t.duration, t.timer);
  if (x >= 1.0f) {
    t.from = t.to;
    t.duration = 0.0f;
    return t.from;
  }
  return lerpColor(t.from, t.to, x);
}
