// The four iterators over a small world: parties in slot order, agents in
// use (all, near a point, from the grid), mission objects through both
// filters, and connected players; and nothing before the world exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "campaign/game.h"
#include "game_api_fixture.h"
#include "mission/mission.h"
#include "net/network_services.h"
#include "script/text_registers.h"

namespace {

// The ids a chunk's iterator gives, sorted when asked (the grid's order is
// its own).
std::string visit(const std::string& iterator, bool sorted = false) {
  // The loop runs as the statements and the joined list is the value, so an iterator that gives
  // nothing yields an empty string and a raised error yields a text that begins with "error".
  const std::string text = GameApiTest::evalAfter(
      "local ids = {} for id in " + iterator + " do ids[#ids + 1] = id end", "table.concat(ids, ' ')");
  // An error text holds no ids: parsed as numbers it would become an empty list and pass for an
  // iterator that found nothing.
  if (!sorted || text.rfind("error", 0) == 0) return text;
  std::istringstream in(text);
  std::vector<int> ids;
  // Ids are compared as numbers, since sorting the text would put 10 before 9.
  for (int id; in >> id;) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  std::string out;
  for (int id : ids) out += (out.empty() ? "" : " ") + std::to_string(id);
  return out;
}

// The wanted text is an owned string because many rows build it with inIdOrder; a plain pointer
// into such a temporary would dangle.
struct IteratorCase {
  const char* iterator;
  bool sorted;
  std::string want;
};

// Agent and mission-object ids are their slots: slot order is id order.
std::string inIdOrder(std::vector<int32_t> ids) {
  // The sort works on the parameter's own copy, so a caller's list keeps its creation order and
  // objects[1] still means the second object made.
  std::sort(ids.begin(), ids.end());
  std::string out;
  for (int32_t id : ids) out += (out.empty() ? "" : " ") + std::to_string(id);
  return out;
}

void expectVisits(std::initializer_list<IteratorCase> cases) {
  for (const IteratorCase& c : cases) EXPECT_EQ(visit(c.iterator, c.sorted), c.want) << c.iterator;
}

TEST_F(GameApiTest, IteratorsGiveNothingBeforeTheWorldExists) {
  // The globals are saved and put back at the end, as other tests share them; a failed EXPECT does
  // not leave the test early, so the restore still runs.
  Game* game = gGame;
  Mission* mission = gMission;
  gGame = nullptr;
  gMission = nullptr;
  start();
  expectVisits({{"game.partiesIt()", false, ""},
                {"game.agentsIt()", false, ""},
                {"game.agentsIt(P, 5, true)", false, ""},
                {"game.propInstIt()", false, ""},
                {"game.playersIt()", false, ""}});
  gGame = game;
  gMission = mission;
}

TEST_F(GameApiTest, PartiesInSlotOrder) {
  auto game = std::make_unique<Game>();
  Game* previous = gGame;
  gGame = game.get();
  for (int k = 0; k < 3; ++k) game->parties.allocate();
  game->parties.remove(1);
  game->parties.allocate();  // id 3 takes the freed slot of id 1
  // Party ids are not their slots: the visit follows the slots.
  std::vector<int32_t> ids = {0, 2, 3};
  // Sorting by indexOf takes the order from the pool itself: with id 3 in the slot of id 1 the
  // wanted text is "0 3 2", which an iterator going by id would fail.
  std::sort(ids.begin(), ids.end(), [&](int32_t a, int32_t b) {
    return game->parties.indexOf(a) < game->parties.indexOf(b);
  });
  std::string want;
  for (int32_t id : ids) want += (want.empty() ? "" : " ") + std::to_string(id);
  start();
  expectVisits({{"game.partiesIt()", false, want}, {"game.partiesI()", false, want}});
  // The global must let go of the local game before the unique_ptr destroys it.
  gGame = previous;
}

TEST_F(GameApiTest, AgentsAndMissionObjects) {
  auto mission = std::make_unique<Mission>();
  Mission* previous = gMission;
  gMission = mission.get();
  // The last agent sits at 394 = 10 + 384, so with the grid's wrap it shares a cell with the agent
  // at 10 although it is far from the probe.
  const float xs[] = {10.0f, 20.0f, 30.0f, 40.0f, 394.0f};
  std::vector<int32_t> ids;
  for (float x : xs) {
    const int32_t id = mission->allocateAgent();
    Agent& a = mission->agent(id);
    a.position = Vector3{x, 5.0f, 0.0f};
    // The test enters each agent into the grid itself, after setting its position, because the
    // insert files it under the position passed in.
    a.gridEntry = mission->agentGrid.insert(id, a.position);
    ids.push_back(id);
  }
  // The agent at 30 leaves a gap between used slots, which the full listing must skip.
  mission->releaseAgent(ids[2]);
  // Objects: kind 0 id 7, kind 1 id 7, kind 0 id 8.
  const int32_t kinds[][2] = {{0, 7}, {1, 7}, {0, 8}};
  std::vector<int32_t> objects;
  for (const auto& k : kinds) {
    objects.push_back(mission->allocateMissionObject());
    MissionObject& object = mission->missionObject(objects.back());
    object.kind = k[0];
    object.kindId = k[1];
  }
  start();
  gPositionRegisters[3] = gIdentityFrame;
  // The probe shares y and z with the agents, so distance runs along x alone: 10 and 20 are 5
  // away, within the radius of 12, while 40 is 25 away.
  gPositionRegisters[3].o = Vector3{15.0f, 5.0f, 0.0f};
  const std::string near = inIdOrder({ids[0], ids[1]});
  const std::string grid = inIdOrder({ids[0], ids[1], ids[4]});
  // In the object rows the second argument is the kind plus one, and a first argument of 0 leaves
  // kindId unfiltered: (0, 1) wants both objects of kind 0, and (7, 2) only the one of kind 1 with
  // id 7.
  expectVisits({
      {"game.agentsIt()", false, inIdOrder({ids[0], ids[1], ids[3], ids[4]})},
      {"game.agentsIt(3, 12)", false, near},
      {"game.agentsIt(3, 12, 0)", false, near},
      {"game.agentsIt(3, 12, false)", false, near},
      // The grid lists whole cells, and wraps every 384 units.
      {"game.agentsIt(3, 12, 1)", true, grid},
      {"game.agentsI(3, 12, 'yes')", true, grid},
      {"game.agentsIt({o = {x = 40, y = 5, z = 0}, rot = P.rot}, 0.5)", false, inIdOrder({ids[3]})},
      {"game.agentsIt(P)", false, "error: not enough arguments"},
      {"game.agentsIt(128, 1)", false, "error: pos index out of range"},
      {"game.agentsIt(3, 0/0, 1)", false, ""},
      {"game.propInstIt()", false, inIdOrder(objects)},
      {"game.propInstIt(7)", false, inIdOrder({objects[0], objects[1]})},
      {"game.propInstIt(0, 1)", false, inIdOrder({objects[0], objects[2]})},
      {"game.propInstIt(7, 2)", false, inIdOrder({objects[1]})},
      {"game.propInstI(9)", false, ""},
  });
  gMission = previous;
}

TEST_F(GameApiTest, ConnectedPlayers) {
  // Slot 2 keeps its default state and slot 1 is still connecting, so neither may be listed. A
  // true or nonzero argument leaves out player 0; the number 0 counts as false here, unlike in Lua
  // itself.
  gNetServer.players.resize(4);
  gNetServer.players[0].state = NetPlayer::kConnected;
  gNetServer.players[1].state = NetPlayer::kConnecting;
  gNetServer.players[3].state = NetPlayer::kConnected;
  start();
  expectVisits({{"game.playersIt()", false, "0 3"},
                {"game.playersIt(true)", false, "3"},
                {"game.playersIt(1)", false, "3"},
                {"game.playersI(0)", false, "0 3"},
                {"game.playersIt(false)", false, "0 3"}});
  // The server object is global, so the players are taken out again for the tests that follow.
  for (NetPlayer& p : gNetServer.players) p.state = NetPlayer::kFree;
  gNetServer.players.clear();
}

}  // namespace
