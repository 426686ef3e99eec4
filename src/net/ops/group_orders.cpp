// The operations of groups, divisions and orders: an agent's team, group and
// division, the orders and leaders of a group's divisions, the team
// relations, orders given to divisions and their hold positions.
//
// Group g belongs to player slot g of the network server; the agent that
// slot controls issues the group's orders and may lead its divisions. The
// last group (index iNumPlayersLimit) belongs to the server and its bots and
// has no player slot: it never has such an agent, so its orders are given
// without an announcement and its listener cannot be set.
#include <cstddef>
#include <cstdint>

#include "base/position.h"
#include "base/vector.h"
#include "mission/agent.h"
#include "mission/group.h"
#include "mission/id_checks.h"
#include "mission/mission.h"
#include "mission/team.h"
#include "net/id_checks.h"
#include "net/network_services.h"
#include "net/ops/families.h"
#include "scene/scene_collision.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/text_registers.h"
#include "script/validators.h"

namespace {

constexpr int32_t kLastGroupOrderCode = 26;

bool isOrderDivision(int32_t d) { return d >= 0 && d < Division::kCount; }
bool isRelationTeam(int32_t t) { return t >= 0 && t < TeamInfo::kTeamCount; }

// The agent of operand k after checkAgentId, or null.
Agent* groupOpsAgent(const OperationFrame& f, int32_t k) {
  const int32_t id = f.i(k);
  return checkAgentId(id) ? &gMission->agent(id) : nullptr;
}

// The group of operand k after checkGroupId, or null. A group the check
// accepts exists in the mission.
Group* orderGroup(const OperationFrame& f, int32_t k) {
  const int32_t id = f.i(k);
  return checkGroupId(id) ? &gMission->groupAt(id) : nullptr;
}

// The agent id that the group's player slot controls: -1 for the last
// group, which has no slot, and for any group beyond the player table.
int32_t groupPlayerAgent(int32_t group) {
  if (group < 0 || static_cast<size_t>(group) >= gNetServer.players.size()) return -1;
  return gNetServer.players[static_cast<size_t>(group)].agent;
}

// The same, only when it names an agent in use.
int32_t groupPlayerValidAgent(int32_t group) {
  const int32_t agent = groupPlayerAgent(group);
  return gMission != nullptr && gMission->isValidAgentId(agent) ? agent : -1;
}

void opGroupsAgentGetGroup(OperationFrame& f) {
  if (const Agent* a = groupOpsAgent(f, 2)) f.store(a->group);
}

// Stored as given; readers take an index out of range as the last group.
void opGroupsAgentSetGroup(OperationFrame& f) {
  if (Agent* a = groupOpsAgent(f, 1)) a->setGroup(f.i(2));
}

// A team above 7 taken as unsigned (-1, no team, included) reads as 7.
void opGroupsAgentGetTeam(OperationFrame& f) {
  if (const Agent* a = groupOpsAgent(f, 2)) f.store(a->team());
}

// Only -1..7 are stored.
void opGroupsAgentSetTeam(OperationFrame& f) {
  if (Agent* a = groupOpsAgent(f, 1)) a->setTeam(f.i(2));
}

void opGroupsAgentGetClass(OperationFrame& f) {
  if (const Agent* a = groupOpsAgent(f, 2)) f.store(a->defaultClass());
}

// An unset division reads as the troop's default division.
void opGroupsAgentGetDivision(OperationFrame& f) {
  if (const Agent* a = groupOpsAgent(f, 2)) f.store(a->division());
}

void opGroupsAgentSetDivision(OperationFrame& f) {
  Agent* a = groupOpsAgent(f, 1);
  if (a == nullptr || !isOrderDivision(f.i(2))) return;
  a->setDivision(f.i(2));
}

// True when the division's leader is the agent of the group's player slot;
// a rejected group or a division out of range leaves the condition true,
// and a group whose slot controls no agent fails.
void opGroupsDivisionIsListeningOrder(OperationFrame& f) {
  const Group* g = orderGroup(f, 1);
  const int32_t d = f.i(2);
  if (g == nullptr || !isOrderDivision(d)) return;
  const int32_t agent = groupPlayerAgent(f.i(1));
  f.condition = agent >= 0 && g->division(d).leader == agent;
}

// The four order readers clamp the division to 0..8 themselves.
template <int32_t (Mission::*Reader)(int32_t, int32_t) const>
void opGroupsGroupGetOrder(OperationFrame& f) {
  if (orderGroup(f, 2) == nullptr) return;
  f.store((gMission->*Reader)(f.i(2), f.i(3)));
}

// No validator: teams out of range are neutral, so the condition fails.
void opGroupsTeamsAreEnemies(OperationFrame& f) {
  f.condition = gMission != nullptr && gMission->teamRelation(f.i(1), f.i(2)) < 0;
}

// The order goes to the division, or to all nine for a division outside
// 0..8. Only a group whose player slot controls an agent regroups that
// agent's followers and announces the order (to everyone for a division
// outside 0..8).
void opGroupsGroupGiveOrder(OperationFrame& f) {
  if (orderGroup(f, 1) == nullptr) return;
  const int32_t group = f.i(1);
  const int32_t d = f.i(2);
  const int32_t code = f.i(3);
  if (code < 0 || code > kLastGroupOrderCode) return;
  Mission& m = *gMission;
  const int32_t issuer = groupPlayerValidAgent(group);
  if (issuer >= 0) {
    m.agent(issuer).regroupFollowers();
    m.announceGroupOrder(group, isOrderDivision(d) ? d : Division::kCount, issuer, code);
  }
  if (isOrderDivision(d)) {
    m.dispatchGroupOrder(group, d, code);
    return;
  }
  for (int32_t each = 0; each < Division::kCount; ++each) m.dispatchGroupOrder(group, each, code);
}

// Moves the hold position of the division (all nine outside 0..8) to the
// register's origin clamped inside the scene, with the navigation face under
// it; a point outside the scene changes nothing. The orders stay as they
// are.
void opGroupsGroupSetOrderPosition(OperationFrame& f) {
  Group* g = orderGroup(f, 1);
  if (g == nullptr || !checkRegisterId(f.i(3))) return;
  const Mission& m = *gMission;
  const Vector3 origin = gPositionRegisters[f.i(3)].o;
  if (!m.isInsideSceneBounds(origin)) return;
  NavFace* face = m.sceneCollision != nullptr ? m.sceneCollision->findNavFace(origin) : nullptr;
  const Vector3 p = m.clampToSceneBounds(origin);
  const auto setTarget = [&](Division& d) {
    d.holdFace = face;
    d.holdPosition = p;
    d.holdPosition.w = 0.0f;
    d.holdOffset = gZeroVector;
  };
  const int32_t d = f.i(2);
  if (isOrderDivision(d)) {
    setTarget(g->division(d));
    return;
  }
  for (int32_t each = 0; each < Division::kCount; ++each) setTarget(g->division(each));
}

// The leader of the first division (0..8) led by an agent in use, else -1.
void opGroupsGroupGetLeader(OperationFrame& f) {
  const Group* g = orderGroup(f, 2);
  if (g == nullptr) return;
  int32_t leader = -1;
  for (int32_t d = 0; d < Division::kCount && leader < 0; ++d) {
    if (gMission->isValidAgentId(g->division(d).leader)) leader = g->division(d).leader;
  }
  f.store(leader);
}

// Offers the agent the leadership of the group's first three divisions.
void opGroupsGroupSetLeader(OperationFrame& f) {
  Group* g = orderGroup(f, 1);
  if (g == nullptr || !checkAgentId(f.i(2))) return;
  g->setAgentLeadership(f.i(2), Division::kCount, false);
}

// The register's origin becomes the division's hold position (division 0's
// for a division outside 0..8); its rotation is kept.
void opGroupsGroupGetOrderPosition(OperationFrame& f) {
  if (!checkRegisterId(f.i(1))) return;
  const Group* g = orderGroup(f, 2);
  if (g == nullptr) return;
  gPositionRegisters[f.i(1)].o = static_cast<const Vector3&>(g->divisionHoldPosition(f.i(3)));
}

// The agent of the group's player slot takes the division's leadership (see
// Group::setAgentLeadership); nothing without such an agent.
void opGroupsGroupSetOrderListener(OperationFrame& f) {
  Group* g = orderGroup(f, 1);
  if (g == nullptr) return;
  const int32_t agent = groupPlayerValidAgent(f.i(1));
  if (agent < 0) return;
  g->setAgentLeadership(agent, f.i(2), f.x(3) != 0);
}

// Both directions at once; teams outside 0..7 or a relation outside -1..1
// change nothing.
void opGroupsTeamSetRelation(OperationFrame& f) {
  const int32_t a = f.i(1);
  const int32_t b = f.i(2);
  const int32_t relation = f.i(3);
  if (gMission == nullptr || !isRelationTeam(a) || !isRelationTeam(b) || relation < -1 || relation > 1) return;
  gMission->teamInfo(a).relations[static_cast<size_t>(b)] = relation;
  gMission->teamInfo(b).relations[static_cast<size_t>(a)] = relation;
}

void opGroupsDivisionGetScriptValue(OperationFrame& f) {
  const Group* g = orderGroup(f, 2);
  if (g == nullptr || !isOrderDivision(f.i(3))) return;
  f.store(static_cast<int64_t>(g->division(f.i(3)).scriptFloat));
}

constexpr OperationRow kGroupOrderRows[] = {
    {op::agent_get_group, opGroupsAgentGetGroup},
    {op::agent_set_group, opGroupsAgentSetGroup},
    {op::agent_get_team, opGroupsAgentGetTeam},
    {op::agent_set_team, opGroupsAgentSetTeam},
    {op::agent_get_class, opGroupsAgentGetClass},
    {op::agent_get_division, opGroupsAgentGetDivision},
    {op::division_is_listening_order, opGroupsDivisionIsListeningOrder},
    {op::agent_set_division, opGroupsAgentSetDivision},
    {op::group_get_firing_order, opGroupsGroupGetOrder<&Mission::divisionFiringOrder>},
    {op::group_get_movement_order, opGroupsGroupGetOrder<&Mission::divisionMovementOrder>},
    {op::group_get_riding_order, opGroupsGroupGetOrder<&Mission::divisionRidingOrder>},
    {op::group_get_weapon_usage_order, opGroupsGroupGetOrder<&Mission::divisionWeaponUsageOrder>},
    {op::teams_are_enemies, opGroupsTeamsAreEnemies},
    {op::group_give_order, opGroupsGroupGiveOrder},
    {op::group_set_order_position, opGroupsGroupSetOrderPosition},
    {op::group_get_leader, opGroupsGroupGetLeader},
    {op::group_set_leader, opGroupsGroupSetLeader},
    {op::group_get_order_position, opGroupsGroupGetOrderPosition},
    {op::group_set_order_listener, opGroupsGroupSetOrderListener},
    {op::team_set_relation, opGroupsTeamSetRelation},
    {op::division_get_script_value, opGroupsDivisionGetScriptValue},
};

}  // namespace

void installGroupOrderOperations() { installOperationFamily("groups, divisions and orders", kGroupOrderRows); }
