// Where the fields a campaign frame reads sit in the party record. The party
// pass reads the record's first three cache lines of each of thousands of
// parties and asks for them ahead; a field the frame reads that slips past
// them costs every party a fourth line.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "campaign/party.h"

namespace {

constexpr size_t kPartyLayoutLine = 64;

struct PartyLayoutField {
  const char* name;
  size_t offset;
  size_t size;
};

template <class T>
PartyLayoutField partyLayoutField(const char* name, const Party& p, const T& member) {
  return {name, static_cast<size_t>(reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&p)),
          sizeof(T)};
}

TEST(PartyRecordLayout, TheFramesFieldsSitInTheFirstThreeLines) {
  const Party p;
  ASSERT_EQ(reinterpret_cast<uintptr_t>(&p) % kPartyLayoutLine, 0u);
  // What every frame reads, what a following party's frame reads and what
  // the path's walk reads but for the path's own arrays.
  const PartyLayoutField frame[] = {
      partyLayoutField("flags", p, p.flags),
      partyLayoutField("position", p, p.position),
      partyLayoutField("moveDirection", p, p.moveDirection),
      partyLayoutField("heading", p, p.heading),
      partyLayoutField("baseSpeed", p, p.baseSpeed),
      partyLayoutField("speedMultiplier", p, p.speedMultiplier),
      partyLayoutField("host", p, p.host),
      partyLayoutField("changed", p, p.changed),
      partyLayoutField("pathTried", p, p.pathTried),
      partyLayoutField("controlMode", p, p.controlMode),
      partyLayoutField("pathValid", p, p.pathValid),
      partyLayoutField("goalKind", p, p.goalKind),
      partyLayoutField("repathNeeded", p, p.repathNeeded),
      partyLayoutField("behaviour", p, p.behaviour),
      partyLayoutField("object", p, p.object),
      partyLayoutField("decisionTimer", p, p.decisionTimer),
      partyLayoutField("steerTimer", p, p.steerTimer),
      partyLayoutField("pathTimer", p, p.pathTimer),
      partyLayoutField("decisionInterval", p, p.decisionInterval),
      partyLayoutField("steerInterval", p, p.steerInterval),
      partyLayoutField("moveTarget", p, p.moveTarget),
      partyLayoutField("currentFace", p, p.currentFace),
      partyLayoutField("terrain", p, p.terrain),
      partyLayoutField("mapEntity", p, p.mapEntity),
      partyLayoutField("lastTrackPoint", p, p.lastTrackPoint),
      partyLayoutField("trackSpacing", p, p.trackSpacing),
      partyLayoutField("radius", p, p.radius),
      partyLayoutField("pathTargetFace", p, p.pathTargetFace),
      partyLayoutField("pathCursor", p, p.pathCursor),
      partyLayoutField("pathLength", p, p.pathLength),
      partyLayoutField("goalFace", p, p.goalFace),
      partyLayoutField("goalPoint", p, p.goalPoint),
      partyLayoutField("goalParty", p, p.goalParty),
  };
  for (const PartyLayoutField& f : frame) {
    EXPECT_LE(f.offset + f.size, 3 * kPartyLayoutLine) << f.name;
  }
  // The path's steps, end face and goal point open the fourth line, which
  // the pass asks for only for a party with a path; none of them straddles
  // a line.
  const PartyLayoutField path[] = {
      partyLayoutField("pathGoalPoint", p, p.pathGoalPoint),
      partyLayoutField("pathSteps", p, p.pathSteps),
      partyLayoutField("pathEndFace", p, p.pathEndFace),
  };
  for (const PartyLayoutField& f : path) {
    EXPECT_GE(f.offset, 3 * kPartyLayoutLine) << f.name;
    EXPECT_LE(f.offset + f.size, 4 * kPartyLayoutLine) << f.name;
  }
}

}  // namespace
