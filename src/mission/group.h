// The groups of the mission: one per player number and a last one shared by
// the server and its bots. A group owns nine divisions; a division carries
// its standing orders, a hold position and a leader. The orders themselves
// (what each order code does) are the order code's; this file holds the
// records and their reset.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/game_timer.h"
#include "base/vector.h"

struct NavFace;

struct Division {
  static constexpr int32_t kCount = 9;

  Division();

  // The reset values: hold position and fall-back anchor (20, 20, 20),
  // facing (0, 0.001, 0), spacing 4, rows 2, merge link -1, leader and last
  // leader -1 (0 would name agent 0), fire flag 1, the fire-now timers
  // stamped now, everything else 0 or none.
  void reset();

  int32_t leader = -1;
  // 0 charge, 1 hold position, 2 follow, 3 stand ground, 4 retreat.
  int32_t movementOrder = 0;
  // 0 free, 1 mount, 2 dismount.
  int32_t ridingOrder = 0;
  // 0 any, 1 blunt, 2 melee, 3 ranged.
  int32_t weaponUsageOrder = 0;
  uint8_t fireFlag = 1;
  // All, left, middle and right fire-now stamps.
  std::array<GameTimer, 4> fireNowTimers;
  int32_t firingOrder = 0;
  int32_t lastLeader = -1;
  PaddedVector3 holdPosition{{20.0f, 20.0f, 20.0f}, 0.0f};
  PaddedVector3 holdOffset{{0.0f, 0.0f, 0.0f}, 0.0f};
  NavFace* holdFace = nullptr;
  Vector3 facing{0.0f, 0.001f, 0.0f};
  int32_t memberCount = 0;
  // 1..6.
  int32_t spacing = 4;
  // 1..5.
  int32_t rows = 2;
  PaddedVector3 fallBackAnchor{{20.0f, 20.0f, 20.0f}, 0.0f};
  int32_t mergeLink = -1;
  int32_t reservedWord = 0;
  // A value scripts read (truncated); nothing in this server changes it.
  float scriptFloat = 0.0f;

  bool operator==(const Division& other) const;
};

struct Group {
  int32_t playerNumber = -1;
  std::vector<Division> divisions;

  // Stores the player number and rebuilds the nine divisions.
  void reset(int32_t player);
  Division& division(int32_t i) { return divisions[static_cast<size_t>(i)]; }
  const Division& division(int32_t i) const { return divisions[static_cast<size_t>(i)]; }
  // The division reached by following merge links from i while they are not
  // negative (at most nine steps, so a loop of links ends).
  int32_t formationDivision(int32_t i) const;

  // Leadership (mission/group_orders.cpp). The hold position of division i;
  // an index outside 0..8 reads division 0.
  const PaddedVector3& divisionHoldPosition(int32_t i) const;
  // Divisions 0, 1 and 2 in turn go to the agent when it wins the priority
  // comparison against their leader.
  void offerLeadership(int32_t agent);
  // Negative division: the agent leads nothing; 9 or more: offerLeadership;
  // else (after removing the agent's other posts unless asked to keep them)
  // the agent leads the division when it wins the comparison.
  void setAgentLeadership(int32_t agent, int32_t division, bool keepOtherPosts);
  // The leader and last leader become the agent and the group's player is
  // told (message 57); nothing when the agent already leads it.
  void setDivisionLeader(int32_t division, int32_t agent);
  // Every division the agent leads gets leader -1 (message 57 each).
  void removeLeader(int32_t agent);
};

// The two orders that also touch the members (alive, AI-controlled agents of
// the group and division that are not the mission's player agent).
void setDivisionFiringOrder(int32_t group, int32_t division, int32_t code);
void setDivisionWeaponUsageOrder(int32_t group, int32_t division, int32_t code);
