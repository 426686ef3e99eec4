// An agent's equipment and item use (slots, holding poses, carried weight,
// ammunition, dropping, the AI's weapon choice) and its sounds and voices.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "base/clocks.h"
#include "base/random.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/mission_players.h"
#include "module/action.h"
#include "module/face.h"
#include "module/item_kind.h"
#include "module/mission_template.h"
#include "module/skin.h"
#include "platform/process.h"
#include "scene/body_part.h"
#include "scene/scene_object.h"
#include "scene/skeleton.h"
#include "scene/skeleton_instance.h"
#include "scene/sound_table.h"
#include "settings/config.h"

namespace {

// The sink is handed over as a plain function with no state of its own, so what it records has to
// live at namespace scope. SetUp empties the list, and tests that loop over cases clear it again
// before each case.
std::vector<MissionMessageFields> gEquipMessages;
void recordEquipMessage(const MissionMessageFields& fields) { gEquipMessages.push_back(fields); }

std::vector<MissionEventRecord> gEquipEvents;
void recordEquipEvent(const MissionEventRecord& e) { gEquipEvents.push_back(e); }

// Listeners in slots 1..5 at chosen places; slot 0 (the server) stands
// beside every sound and must never hear one.
class ListeningPlayers : public MissionPlayers {
 public:
  // Must equal the length of the four arrays below, because the accessors index them with the slot
  // and make no range check.
  int32_t slotCount() const override { return 6; }
  bool isActive(int32_t slot) const override { return active[static_cast<size_t>(slot)]; }
  bool isReady(int32_t slot) const override { return ready[static_cast<size_t>(slot)]; }
  int32_t agent(int32_t slot) const override { return agents[static_cast<size_t>(slot)]; }
  void setAgent(int32_t slot, int32_t a) override { agents[static_cast<size_t>(slot)] = a; }
  uint16_t priority(int32_t) const override { return 0; }
  Vector3 viewPosition(int32_t slot) const override { return views[static_cast<size_t>(slot)]; }

  std::array<bool, 6> active{true, false, false, false, false, false};
  std::array<bool, 6> ready{true, false, false, false, false, false};
  // With -1 a slot has no agent, and its view position stands for the listener.
  std::array<int32_t, 6> agents{-1, -1, -1, -1, -1, -1};
  std::array<Vector3, 6> views{};

  // Leaves the slot's agent as it is, so a slot that was never given one listens from (x, y). A
  // slot stays active until the fixture ends, and calling this again for the same slot just moves
  // it.
  void listenAt(int32_t slot, float x, float y) {
    active[static_cast<size_t>(slot)] = true;
    ready[static_cast<size_t>(slot)] = true;
    views[static_cast<size_t>(slot)] = Vector3{x, y, 0.0f};
  }
};

// The values are indices into gItemKinds and must follow the order of the push_back calls in
// SetUp. A new kind goes at the end of both.
enum EquipKind : int32_t {
  kEqNothing = 0,
  kEqSword = 1,
  kEqArrows = 2,
  kEqShield = 3,
  kEqBow = 4,
  kEqJavelins = 5,
  kEqSpear = 6,
  kEqLongBow = 7,
  kEqHorseKind = 8,
  kEqSilentHorseKind = 9,
};

// The type number shares the flags word with the flag bits, so a sword is 2 | kHeldInRightHand.
// The speed rating of 100 is the factor 100 in the weapon score test.
ItemKind equipKind(uint64_t type, uint64_t flags, float weight, int32_t maxAmmo, int32_t hitPoints) {
  ItemKind kind;
  kind.flags = type | flags;
  kind.weight = weight;
  kind.maxAmmo = maxAmmo;
  kind.hitPoints = hitPoints;
  kind.speedRating = 100;
  return kind;
}

// The weapon class word: c in bits 28-31, t in bits 32-34.
uint64_t weaponClassWord(uint64_t c, uint64_t t) { return (c << 28) | (t << 32); }

class AgentEquipmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Swapping in a fresh vector leaves exactly one default template, whatever an earlier test
    // left behind, without copying or assigning any element.
    std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    // The table has to reach past the highest action number the tests put on a channel, which is
    // 184.
    gActions.assign(600, Action());
    for (Action& a : gActions) a.secondFlags = 1;
    gItemKinds.clear();
    const uint64_t right = item_kind_flag::kHeldInRightHand;
    gItemKinds.push_back(equipKind(11, 0, 0.0f, 0, 0));
    gItemKinds.push_back(equipKind(2, right, 1.5f, 0, 0));
    gItemKinds.push_back(equipKind(5, 0, 3.0f, 30, 0));
    gItemKinds.push_back(equipKind(7, 0, 2.0f, 0, 60));
    gItemKinds.push_back(equipKind(8, right, 1.0f, 0, 0));
    gItemKinds.push_back(equipKind(10, right, 4.0f, 3, 0));
    gItemKinds.push_back(equipKind(4, right, 2.5f, 0, 0));
    gItemKinds.push_back(equipKind(8, right, 1.0f, 0, 0));
    // back() is the long bow only because its push_back comes right before. The class word c 11 is
    // what sets it apart from the plain bow, which has the same type, flags and weight.
    gItemKinds.back().capabilities = weaponClassWord(11, 0);
    gItemKinds.push_back(equipKind(1, 0, 0.0f, 0, 0));
    // Bit 54 is the one difference from the horse kind before it, and it makes the horse's voice
    // silent in the voices test.
    gItemKinds.push_back(equipKind(1, 1ull << 54, 0.0f, 0, 0));
    gItemKinds[kEqSword].swingDamageWord = 30;
    // The low byte is the damage, 28, and the 1 above it is the damage type, which the score test
    // counts as pierce with a factor of 1.3.
    gItemKinds[kEqSpear].thrustDamageWord = 28 | (1 << 8);
    gItemKinds[kEqBow].thrustDamageWord = 20;
    gItemKinds[kEqJavelins].thrustDamageWord = 25;

    resetSoundTable();
    gSounds.assign(4, SoundRecord());
    // Bit 20 marks sound 3 as the one heard at any distance: the range test expects it at 500
    // units.
    gSounds[3].flags = 1u << 20;
    gFace.skins.assign(2, Skin());
    // Skin 0 has a sound for voice 1 alone, sound 2; the other voices hold -1.
    gFace.skins[0].voices.fill(-1);
    gFace.skins[0].voices[1] = 2;
    // The limit is a global that one test lowers to 4, so the old value is kept and put back in
    // TearDown. At 6, slots 1 to 5 can all listen.
    savedPlayersLimit_ = iNumPlayersLimit;
    iNumPlayersLimit = 6;

    gEquipMessages.clear();
    gEquipEvents.clear();
    // Each setter returns what was installed before, and TearDown passes that back so that later
    // tests do not call into this fixture.
    previousMessages_ = setMissionMessageSink(recordEquipMessage);
    previousPlayers_ = setMissionPlayers(&players_);
    previousObserver_ = setMissionEventObserver(recordEquipEvent);
    mission_ = std::make_unique<Mission>();
    previous_ = gMission;
    gMission = mission_.get();
    visual_ = std::make_unique<SceneObject>(nullptr, 0);
  }
  void TearDown() override {
    // The global goes back first, so it does not point to a destroyed mission. The mission is
    // destroyed here while visual_ still exists, as its agents hold plain pointers to that object.
    gMission = previous_;
    mission_.reset();
    setMissionMessageSink(previousMessages_);
    setMissionPlayers(previousPlayers_);
    setMissionEventObserver(previousObserver_);
    iNumPlayersLimit = savedPlayersLimit_;
    gMissionTemplates.clear();
    gActions.clear();
    gItemKinds.clear();
    gFace.skins.clear();
    resetSoundTable();
  }
  // A living human at (x, y, 0) with a visual there.
  Agent& spawn(float x = 0.0f, float y = 0.0f, int32_t creatureKind = Agent::kHuman) {
    // Agents are not released during a test, so each spawn takes a further id. Results that depend
    // on the id, such as the pitch, therefore depend on how many spawns came before.
    const int32_t id = mission_->allocateAgent();
    Agent& a = mission_->agent(id);
    a.lifeState = Agent::kAlive;
    a.creatureKind = creatureKind;
    a.position.x = x;
    a.position.y = y;
    // The place is written to the position, to frames[1] and to the visual's frame, so that code
    // reading any one of them finds the same point.
    a.frames[1].o.x = x;
    a.frames[1].o.y = y;
    visual_->frame.o.x = x;
    visual_->frame.o.y = y;
    // All spawned agents share this one object, which the fixture owns. Each spawn moves it, so
    // after several spawns it stands where the last agent was placed.
    a.visual = visual_.get();
    return a;
  }
  // Writes the slot directly and leaves the wielded slots alone. The packed word means different
  // things by type: for ammunition its low part counts rounds used, so arrows with 10 have 20 of
  // 30 left; for a shield it is the hit points left, so 60 is whole. The top byte is the item
  // modifier.
  void give(Agent& a, int32_t slot, int32_t kind, uint32_t packed = 0) {
    a.items[static_cast<size_t>(slot)].kindId = kind;
    a.items[static_cast<size_t>(slot)].packed = packed;
  }
  int32_t dropEvents() const {
    int32_t n = 0;
    // Code -54 is the drop event. Other events may be recorded too, so the size of the list is not
    // the number of drops.
    for (const MissionEventRecord& e : gEquipEvents) n += e.code == -54 ? 1 : 0;
    return n;
  }

  ListeningPlayers players_;
  std::unique_ptr<Mission> mission_;
  std::unique_ptr<SceneObject> visual_;
  Mission* previous_ = nullptr;
  MissionMessageSink previousMessages_ = nullptr;
  MissionPlayers* previousPlayers_ = nullptr;
  MissionEventObserver previousObserver_ = nullptr;
  int32_t savedPlayersLimit_ = 0;
};

// Sounds.

TEST_F(AgentEquipmentTest, SoundsReachListenersWithinTheirRange) {
  // Looked up by name, so the test does not depend on where the sound stands in the table.
  const int32_t arrowHit = engineSoundIndexOf("snd_arrow_hit_body");
  struct Case {
    const char* name;
    // The mode decides the message kind expected: 0 gives 20, 1 gives 21 and 2 gives 52.
    int32_t mode;
    int32_t sound;
    float distance;
    int32_t kind;     // -1: nothing heard
    // The value expected in ints[3] is 2 for a near listener (10 of 30 units, 30 of 70) and 4
    // close to the edge (29 of 30, 69 of 70). The flagged sound has 0. The cases do not pin down
    // where near ends.
    int32_t expiry;
  };
  const Case cases[] = {
      {"agent sound at 29", 1, 1, 29.0f, 21, 4},
      {"agent sound at 31", 1, 1, 31.0f, -1, 0},
      {"flagged agent sound at 10 (near)", 2, 1, 10.0f, 52, 2},
      {"agent sound of any index carries 30", 1, 120, 31.0f, -1, 0},
      {"fixed sound of range 70 at 69", 0, arrowHit, 69.0f, 20, 4},
      {"fixed sound of range 70 at 71", 0, arrowHit, 71.0f, -1, 0},
      {"fixed sound of range 70 at 30 (near)", 0, arrowHit, 30.0f, 20, 2},
      {"module sound heard everywhere", 1, 3, 500.0f, 21, 0},
  };
  Agent& a = spawn(100.0f, 100.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gEquipMessages.clear();
    // The listener moves along x alone, so its distance from the sound at (100, 100) is exactly
    // c.distance. It is the one active slot besides the server's, hence exactly one message or
    // none.
    players_.listenAt(1, 100.0f + c.distance, 100.0f);
    a.broadcastSound(true, c.mode, true, c.sound, c.sound, Vector3{100.0f, 100.0f, 0.0f}, 1.0f);
    if (c.kind < 0) {
      EXPECT_TRUE(gEquipMessages.empty());
      continue;
    }
    ASSERT_EQ(gEquipMessages.size(), 1u);
    const MissionMessageFields& m = gEquipMessages[0];
    EXPECT_EQ(m.kind, c.kind);
    EXPECT_EQ(m.slot, 1);
    EXPECT_EQ(m.audience, MissionAudience::kOneIfReady);
    EXPECT_EQ(m.ints[0], a.id);
    EXPECT_EQ(m.ints[1], c.sound);
    // Zero marks a sound heard from another agent; the listener's own agent gives 1, as the test
    // of the own player agent shows.
    EXPECT_EQ(m.ints[2], 0);
    EXPECT_EQ(m.ints[3], c.expiry);
  }
}

TEST_F(AgentEquipmentTest, ListenersAreReadyPlayersOtherThanTheServer) {
  Agent& a = spawn(100.0f, 100.0f);
  Agent& listener = spawn(105.0f, 100.0f);
  players_.listenAt(1, 300.0f, 300.0f);     // far camera, but its living agent is near
  players_.agents[1] = listener.id;
  players_.listenAt(2, 300.0f, 300.0f);     // a dead agent: the camera counts
  Agent& dead = spawn(101.0f, 100.0f);
  dead.lifeState = Agent::kKilled;
  players_.agents[2] = dead.id;
  players_.listenAt(3, 101.0f, 100.0f);
  players_.ready[3] = false;                // not ready
  players_.listenAt(4, 102.0f, 100.0f);     // beyond iNumPlayersLimit - 1
  // The last slot reached is now 3, so slot 4 stays silent although it stands 2 units away.
  iNumPlayersLimit = 4;
  a.playSound(true, 1, false);
  // Slots 2, 3 and 4 would each be in earshot if the rule that excludes them failed: the dead
  // agent is 1 unit from the sound, slot 3 is 1 unit and slot 4 is 2 units. One broken rule shows
  // up as an extra message.
  ASSERT_EQ(gEquipMessages.size(), 1u);
  EXPECT_EQ(gEquipMessages[0].slot, 1);
}

TEST_F(AgentEquipmentTest, TheOwnPlayerAgentHearsItsOwnSound) {
  Agent& a = spawn(100.0f, 100.0f);
  mission_->playerAgentId = a.id;
  // The camera is about 141 units from the sound, so slot 1 is reached through its agent, which
  // stands at the sound itself.
  players_.listenAt(1, 0.0f, 0.0f);
  players_.agents[1] = a.id;
  players_.listenAt(2, 120.0f, 100.0f);
  // The two sound numbers differ on purpose. The player whose agent makes the sound is sent the
  // second, 7, with ints[2] set to 1; the listener 20 units away is sent the first, 5.
  a.broadcastSound(true, 0, true, 5, 7, Vector3{100.0f, 100.0f, 0.0f}, 1.0f);
  ASSERT_EQ(gEquipMessages.size(), 2u);
  EXPECT_EQ(gEquipMessages[0].ints[1], 7);
  EXPECT_EQ(gEquipMessages[0].ints[2], 1);
  EXPECT_EQ(gEquipMessages[0].ints[3], 2);
  EXPECT_EQ(gEquipMessages[1].ints[1], 5);
  EXPECT_EQ(gEquipMessages[1].ints[2], 0);
}

TEST_F(AgentEquipmentTest, SkinZeroHumansHaveAPitchOfTheirOwn) {
  // The pool hands out slots 15, 14, 13, 12 first. Each row by hand:
  // v = (id + 29) x 5373 + troop x 30447 - 148653 (wrapping in 32 bits),
  // a = v rem 6977, b = a x 1311 rem 871, d = (b / 871 - 0.5) x 0.3 with
  // b / 871 in floating point (in integers it is always 0, and every human
  // would have the pitch 1 / 1.15).
  struct Case {
    int32_t troop;
    float pitch;
  };
  const Case cases[] = {
      // id 15: v = 179100, a = 4675, b = 569, d = 0.045982: p = 1 + d.
      {3, 1.045982f},
      // id 14: v = 82386, a = 5639, b = 552, d = 0.040126.
      {0, 1.040126f},
      // id 13: v = -75222, a = -5452, b = -146, d = -0.200287: p = 1 / (1 - d).
      {-5, 0.833134f},
      // id 12: v = 3044771640 wraps to -1250195656, a = -980, b = -55,
      // d = -0.168944.
      {100000, 0.855473f},
  };
  std::vector<Agent*> agents;
  // The order of the rows matters, because the id enters the formula. A spawn added before this
  // loop would shift the ids and make all four expected pitches wrong.
  for (const Case& c : cases) {
    Agent& a = spawn(100.0f, 100.0f);
    a.troop = c.troop;
    agents.push_back(&a);
    EXPECT_NEAR(a.ownSoundPitch(), c.pitch, 1e-5f) << "id " << a.id << " troop " << c.troop;
  }
  Agent& a = *agents[0];
  Agent& other = spawn(100.0f, 100.0f);
  other.skin = 1;
  // Compared exactly, since a human of another skin is expected to get the constant 1 and not a
  // computed value.
  EXPECT_EQ(other.ownSoundPitch(), 1.0f);

  // Every sound of the agent carries that pitch.
  players_.listenAt(1, 110.0f, 100.0f);
  // The last argument chooses the message kind, 21 for false and 52 for true. The pitch travels in
  // floats[3] of both.
  a.playSound(true, 1, false);
  a.playSound(true, 2, true);
  ASSERT_EQ(gEquipMessages.size(), 2u);
  EXPECT_EQ(gEquipMessages[0].kind, 21);
  EXPECT_EQ(gEquipMessages[1].kind, 52);
  EXPECT_FLOAT_EQ(gEquipMessages[0].floats[3], a.ownSoundPitch());
  EXPECT_FLOAT_EQ(gEquipMessages[1].floats[3], a.ownSoundPitch());
}

TEST_F(AgentEquipmentTest, VoicesFollowOverridesSkinsAndHorses) {
  struct Case {
    const char* name;
    int32_t creature;
    int32_t horseKind;
    // -2 means no override, so the skin or the horse decides; -1 means silence; any other value is
    // the sound to play.
    int32_t override;
    int32_t kind;  // -1 silent
    int32_t sound;
  };
  const Case cases[] = {
      {"the skin's voice", Agent::kHuman, -1, -2, 21, 2},
      {"override -1 is silence", Agent::kHuman, -1, -1, -1, 0},
      {"override sound", Agent::kHuman, -1, 1, 21, 1},
      {"a horse neighs", Agent::kHorse, kEqHorseKind, -2, 20, 97},
      {"a horse with an override", Agent::kHorse, kEqHorseKind, 1, 52, 1},
      {"a silent horse kind", Agent::kHorse, kEqSilentHorseKind, -2, -1, 0},
  };
  players_.listenAt(1, 101.0f, 100.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gEquipMessages.clear();
    Agent& a = spawn(100.0f, 100.0f, c.creature);
    a.horseItem.kindId = c.horseKind;
    a.voiceOverrides[1] = c.override;
    a.playVoice(true, 1);
    if (c.kind < 0) {
      EXPECT_TRUE(gEquipMessages.empty());
      continue;
    }
    ASSERT_EQ(gEquipMessages.size(), 1u);
    EXPECT_EQ(gEquipMessages[0].kind, c.kind);
    EXPECT_EQ(gEquipMessages[0].ints[1], c.sound);
    if (c.creature == Agent::kHorse) {
      // The pitch of a horse is drawn at random as 0.8 + 0.4 r with r from 0 to 1, so just its
      // bounds can be checked here. The test with a fixed seed checks the exact value.
      EXPECT_GE(gEquipMessages[0].floats[3], 0.8f);
      EXPECT_LE(gEquipMessages[0].floats[3], 1.2f);
    }
  }
  // Without a visual an agent sound goes nowhere.
  gEquipMessages.clear();
  Agent& unseen = spawn(100.0f, 100.0f);
  unseen.visual = nullptr;
  unseen.playVoice(true, 1);
  unseen.playHitSound(5, 5, 0.0f);
  EXPECT_TRUE(gEquipMessages.empty());
}

// Equipment.

TEST_F(AgentEquipmentTest, CarriedWeightCountsAmmunitionLeftAndShields) {
  struct Case {
    const char* name;
    std::vector<std::array<uint32_t, 3>> slots;  // slot, kind, packed word
    float weight;
  };
  // By hand: two shields of weight 2 weigh 2 x 2 x 5 = 20, but a shield with no hit points does
  // not count as the second, which leaves 2. Arrows of weight 3 with 10 of 30 used weigh 3 x 20 /
  // 30 = 2, plus 1.5 for the sword.
  const Case cases[] = {
      {"two shields with hit points weigh 5 x", {{0, kEqShield, 60}, {1, kEqShield, 60}}, 20.0f},
      {"a shield without hit points weighs nothing", {{0, kEqShield, 60}, {1, kEqShield, 0}}, 2.0f},
      {"arrows by the share left", {{0, kEqArrows, 10}, {4, kEqSword, 0}}, 2.0f + 1.5f},
      {"slots 8 and 9 weigh nothing", {{8, kEqSword, 0}, {9, kEqSword, 0}}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Agent& a = spawn();
    for (const auto& s : c.slots) give(a, static_cast<int32_t>(s[0]), static_cast<int32_t>(s[1]), s[2]);
    EXPECT_FLOAT_EQ(a.computeCarriedWeight(), c.weight);
  }
}

TEST_F(AgentEquipmentTest, HoldingPosesFollowTheWeaponClass) {
  struct Case {
    uint64_t c;
    uint64_t t;
    int32_t kind;
    int32_t pose;
  };
  const Case cases[] = {
      {1, 0, kEqSword, 145}, {1, 2, kEqSword, 165}, {2, 2, kEqSword, 167}, {7, 1, kEqSword, 153}, {0, 1, kEqSword, 159},
      {1, 1, kEqSword, 147}, {5, 1, kEqSword, 151}, {12, 0, kEqSword, 149}, {9, 0, kEqSword, 161}, {10, 0, kEqSword, 163},
      {4, 0, kEqSword, 157}, {2, 0, kEqSword, 149}, {3, 0, kEqSword, 155}, {6, 3, kEqSword, 143}, {6, 3, kEqSpear, 153},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "c " << c.c << " t " << c.t << " kind " << c.kind);
    // Changes the shared kind for the cases that follow as well. Each case sets the word it needs,
    // and SetUp rebuilds the table for the next test.
    gItemKinds[static_cast<size_t>(c.kind)].capabilities = weaponClassWord(c.c, c.t);
    Agent& a = spawn();
    give(a, 0, c.kind);
    a.setWieldedSlot(0, 0);
    a.refreshWieldedItems();
    EXPECT_EQ(a.channels[1].currentAction, c.pose);
    EXPECT_EQ(a.shownSlots[0], 0);
    // Put away: the pose + 1, or 144 for the fallbacks.
    a.setWieldedSlot(0, -1);
    a.refreshWieldedItems();
    // Pose 153 occurs twice in the table. A sword of class (7, 1) is put away with 154, but a
    // spear of an unlisted class reaches 153 as a fallback and is put away with 144, so the item
    // kind has to be asked as well.
    EXPECT_EQ(a.channels[1].currentAction, c.pose == 143 || c.kind == kEqSpear ? 144 : c.pose + 1);
  }
}

TEST_F(AgentEquipmentTest, BowsShieldsAndStancesOfTheHands) {
  struct Case {
    const char* name;
    int32_t right;
    int32_t left;
    int32_t pose;
    int32_t stance;
  };
  const Case cases[] = {
      {"bow", kEqBow, -1, 171, 16},
      {"long bow", kEqLongBow, -1, 173, 16},
      {"shield in the left hand", -1, kEqShield, 169, 4096},
      {"javelins", kEqJavelins, -1, 143, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Agent& a = spawn();
    if (c.right >= 0) {
      give(a, 0, c.right, 0);
      a.setWieldedSlot(0, 0);
    }
    if (c.left >= 0) {
      give(a, 1, c.left, 60);
      a.setWieldedSlot(1, 1);
    }
    // Starts from a value other than 0, so that the check below proves that refreshing the wielded
    // items cancels a reload.
    a.reloadState = 5;
    a.refreshWieldedItems();
    EXPECT_EQ(a.channels[1].currentAction, c.pose);
    EXPECT_EQ(a.weaponStanceBits, c.stance);
    EXPECT_EQ(a.reloadState, 0);
    EXPECT_EQ(a.actionTimes[0], Agent::kUnsetActionTime);
  }
  // An attack in progress is stopped before the new pose starts; a put-away
  // bow shows 172 in the left-hand slot.
  Agent& archer = spawn();
  give(archer, 0, kEqBow);
  archer.setWieldedSlot(0, 0);
  archer.refreshWieldedItems();
  archer.channels[1].currentAction = 184;
  archer.setWieldedSlot(0, -1);
  archer.refreshWieldedItems();
  EXPECT_EQ(archer.channels[1].currentAction, 144);
}

TEST_F(AgentEquipmentTest, SettingASlotUnwieldsItsHand) {
  Agent& a = spawn();
  give(a, 0, kEqSword);
  give(a, 1, kEqShield, 60);
  // Index 0 of the wielded slots is the right hand and index 1 the left, so this puts the sword in
  // the right and the shield in the left.
  a.setWieldedSlots(0, 1);
  a.setItemSlot(1, -1);
  EXPECT_EQ(a.wieldedSlots[1], -1);
  EXPECT_EQ(a.wieldedSlots[0], 0);
  a.setItemSlot(0, kEqSpear);  // another kind: stays in hand
  EXPECT_EQ(a.wieldedSlots[0], 0);
  a.setItemSlot(0, -1);
  EXPECT_EQ(a.wieldedSlots[0], -1);
  EXPECT_EQ(a.shownSlots[0], -1);
  give(a, 2, kEqArrows, 7);
  // The packed word held 7 rounds used; clearing it makes the stack full again.
  a.resetItemSlotCondition(2);
  EXPECT_EQ(a.items[2].packed, 0u);
}

// Ammunition.

TEST_F(AgentEquipmentTest, AmmunitionCountsAndRefills) {
  Agent& a = spawn();
  give(a, 0, kEqBow);
  give(a, 1, kEqArrows, 30);              // empty stack
  give(a, 2, kEqArrows, 10 | (42u << 24));  // modifier 42: 30 -> 34 rounds, 24 left
  give(a, 3, kEqJavelins, 1);
  Agent::AmmunitionInfo bow = a.ammunitionFor(0);
  EXPECT_EQ(bow.left, 24);
  // 64 is 30 for the plain stack plus 34 for the modified one. The empty stack still counts
  // towards the capacity, and the rounds left are 34 - 10 = 24.
  EXPECT_EQ(bow.capacity, 64);
  EXPECT_EQ(bow.chosenSlot, 2);  // the empty first stack gives way
  EXPECT_EQ(bow.item.kindId, kEqArrows);
  EXPECT_EQ(a.ammoOfSlot(3), 2);
  EXPECT_EQ(a.ammunitionFor(1).chosenSlot, -1);  // arrows fire nothing
  // The terms are the empty stack, the second stack and the javelins (3 - 1). The bow adds
  // nothing, although asking for its slot's ammunition gives the arrows' total; otherwise they
  // would be counted twice.
  EXPECT_EQ(a.totalAmmo(), 0 + 24 + 2);
  EXPECT_EQ(a.ammunitionFor(-1).left, -1);        // empty right hand

  a.setAmmoOfItem(kEqArrows, 24);  // the amount held: nothing changes
  EXPECT_EQ(a.items[1].packed, 30u);
  EXPECT_EQ(a.items[2].packed, 10u | (42u << 24));
  a.setAmmoOfItem(kEqArrows, 40);
  // 40 is more than either stack can hold, so the rounds must be spread over both. The test checks
  // the sum and leaves the split open.
  EXPECT_EQ(a.ammoOfSlot(0), 40);
  a.setAmmoOfItem(kEqArrows, 5);
  EXPECT_EQ(a.ammoOfSlot(0), 5);

  a.refillAmmo();
  EXPECT_EQ(a.ammoOfSlot(0), 64);
  EXPECT_EQ(a.ammoOfSlot(3), 3);
}

TEST_F(AgentEquipmentTest, UsableWeaponsByKind) {
  struct Case {
    const char* name;
    std::vector<std::array<uint32_t, 3>> slots;
    bool melee, ranged, polearm;
  };
  const Case cases[] = {
      {"sword", {{0, kEqSword, 0}}, true, false, false},
      {"bow with arrows", {{0, kEqBow, 0}, {1, kEqArrows, 0}}, false, true, false},
      {"bow with empty arrows", {{0, kEqBow, 0}, {1, kEqArrows, 30}}, false, false, false},
      {"javelins with rounds", {{0, kEqJavelins, 0}}, false, true, false},
      {"javelins without rounds", {{0, kEqJavelins, 3}}, false, false, false},
      {"spear", {{0, kEqSpear, 0}}, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Agent& a = spawn();
    for (const auto& s : c.slots) give(a, static_cast<int32_t>(s[0]), static_cast<int32_t>(s[1]), s[2]);
    // The argument asks for a category: 1 melee, 2 ranged, 3 polearm. A spear answers to both 1
    // and 3. A bow needs arrows with rounds left, whereas javelins need rounds of their own.
    EXPECT_EQ(a.hasUsableWeapon(1), c.melee);
    EXPECT_EQ(a.hasUsableWeapon(2), c.ranged);
    EXPECT_EQ(a.hasUsableWeapon(3), c.polearm);
  }
}

// Dropping.

TEST_F(AgentEquipmentTest, DroppingTheOnlyBowTakesItsArrows) {
  struct Case {
    const char* name;
    std::vector<std::array<uint32_t, 3>> slots;
    int32_t dropped;
    int32_t pickedType;
    int32_t events;
  };
  // A stack with 29 of 30 used still has one arrow and falls with the bow, so the first case gives
  // 1 + 2 events. The arrows stay if another bow remains or if the item picked up is of type 8, a
  // bow. A shield with a single hit point left already gives no drop event.
  const Case cases[] = {
      {"the only bow and two stacks", {{0, kEqBow, 0}, {1, kEqArrows, 0}, {2, kEqArrows, 29}}, 0, -1, 3},
      {"one of two bows", {{0, kEqBow, 0}, {1, kEqArrows, 0}, {2, kEqLongBow, 0}}, 0, -1, 1},
      {"a bow exchanged for a bow", {{0, kEqBow, 0}, {1, kEqArrows, 0}}, 0, 8, 1},
      {"an empty arrow stack", {{1, kEqArrows, 30}}, 1, -1, 0},
      {"a shield with hit points", {{1, kEqShield, 60}}, 1, -1, 1},
      {"a shield without", {{1, kEqShield, 1}}, 1, -1, 0},
      {"an empty slot", {}, 0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gEquipEvents.clear();
    Agent& a = spawn(50.0f, 60.0f);
    for (const auto& s : c.slots) give(a, static_cast<int32_t>(s[0]), static_cast<int32_t>(s[1]), s[2]);
    a.setWieldedSlot(0, c.dropped);
    // Cleared again after the setup, so that the list holds just what the drop itself records.
    gEquipEvents.clear();
    a.dropItemSlot(c.dropped, c.pickedType);
    EXPECT_EQ(dropEvents(), c.events);
    // For the cases without an event the number of events is the only thing checked; whether the
    // slot is emptied is left open.
    if (c.events > 0) {
      EXPECT_FALSE(a.items[static_cast<size_t>(c.dropped)].isValid());
      EXPECT_EQ(a.wieldedSlots[0], -1);
      // Parameters: agent, item kind, object (none in a scene-less mission).
      const MissionEventRecord& first = gEquipEvents[gEquipEvents.size() - static_cast<size_t>(c.events)];
      EXPECT_EQ(first.params[0], a.id);
      EXPECT_EQ(first.params[2], -1);
    }
  }
}

TEST_F(AgentEquipmentTest, ScatteredDropsLieOneUnitAway) {
  Agent& a = spawn(50.0f, 60.0f);
  for (int32_t k = 0; k < 20; ++k) {
    const Position f = a.droppedItemFrame(1.0f);
    // The offset is scaled to length 1 whatever was drawn, so the item lies on the circle and not
    // merely inside it.
    EXPECT_NEAR(std::hypot(f.o.x - 50.0f, f.o.y - 60.0f), 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(f.o.z, 0.1f);
  }
  const Position still = a.droppedItemFrame(0.0f);
  EXPECT_FLOAT_EQ(still.o.x, 50.0f);
  EXPECT_FLOAT_EQ(still.o.y, 60.0f);
}

// The scatter, the weapon timer and the pitches draw from the process's own
// generator, so that a seed fixes them; the C library's rand() would not
// follow the seed.
TEST_F(AgentEquipmentTest, RandomDrawsFollowTheProcessGenerator) {
  constexpr uint32_t kSeed = 4242;
  Agent& a = spawn(50.0f, 60.0f);
  platform::cSrand(kSeed);
  // The order of the two draws matters: the first moves the item along y and the second along x.
  // Exchanging them in the code under test would swap the offsets and fail here.
  const float across = randomUnitFloat() - 0.5f;
  const float along = randomUnitFloat() - 0.5f;
  const float length = std::hypot(across, along);
  // Seeding again replays the same two draws for the call being tested.
  platform::cSrand(kSeed);
  const Position dropped = a.droppedItemFrame(1.0f);
  EXPECT_FLOAT_EQ(dropped.o.x, 50.0f + along / length);
  EXPECT_FLOAT_EQ(dropped.o.y, 60.0f + across / length);

  platform::cSrand(kSeed);
  // The first draw after the seed. It serves both checks below, as the weapon timer and the
  // horse's pitch are each expected to take the first draw after a new seed.
  const float r = randomUnitFloat();
  Agent& chooser = spawn(100.0f, 100.0f);
  give(chooser, 0, kEqSword);
  platform::cSrand(kSeed);
  chooser.chooseWeapon();
  // The timer is set ahead of the clock, so its elapsed time is negative while the choice holds.
  // With r = 0 it runs 30 seconds, and with r near 1 it runs about 10.
  EXPECT_NEAR(chooser.ai.weaponTimer.elapsedSeconds(), -(30.0f - 20.0f * r), 1e-4f);

  players_.listenAt(1, 101.0f, 100.0f);
  Agent& horse = spawn(100.0f, 100.0f, Agent::kHorse);
  horse.horseItem.kindId = kEqHorseKind;
  gEquipMessages.clear();
  platform::cSrand(kSeed);
  horse.playVoice(true, 0);
  ASSERT_EQ(gEquipMessages.size(), 1u);
  EXPECT_FLOAT_EQ(gEquipMessages[0].floats[3], 0.8f + r * 0.4f);
}

// AI weapons.

TEST_F(AgentEquipmentTest, WeaponChoiceByDistanceAndOrders) {
  struct Case {
    const char* name;
    float targetDistance;  // < 0: no scripted target (20)
    int32_t state;
    // 0 leaves the agent free to choose, 2 orders melee and 3 orders ranged weapons.
    int32_t usageOrder;
    int32_t right;
  };
  // Slots: 0 sword, 1 bow, 2 arrows, 3 shield.
  const Case cases[] = {
      {"far target: the bow", 40.0f, 0, 0, 1},
      {"close target: the sword", 2.0f, 0, 0, 0},
      {"melee state keeps the sword", 40.0f, AgentAi::kMelee, 0, 0},
      {"ranged order outweighs the melee state", 10.0f, AgentAi::kMelee, 3, 1},
      {"ranged order inside 3 units: the fallback melee score", 2.0f, 0, 3, 0},
      {"melee order at range", 40.0f, 0, 2, 0},
      {"no target: 20 units", -1.0f, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Agent& a = spawn(100.0f, 100.0f);
    give(a, 0, kEqSword);
    give(a, 1, kEqBow);
    give(a, 2, kEqArrows);
    give(a, 3, kEqShield, 60);
    a.ai.state = c.state;
    a.divisionRecord().weaponUsageOrder = c.usageOrder;
    if (c.targetDistance >= 0.0f) {
      Agent& t = spawn(100.0f + c.targetDistance, 100.0f);
      a.ai.scriptedTarget = t.id;
    }
    a.chooseWeapon();
    a.divisionRecord().weaponUsageOrder = 0;
    EXPECT_EQ(a.wieldedSlots[0], c.right);
    // The shield is expected in the left hand in all these cases, also when the bow is chosen.
    EXPECT_EQ(a.wieldedSlots[1], 3);
    // A new choice is kept 10 to 30 seconds.
    const float shown = a.ai.weaponTimer.elapsedSeconds();
    // The bounds are 10 and 30 seconds with a margin of 0.001 for rounding.
    EXPECT_GE(shown, -30.001f);
    EXPECT_LE(shown, -9.999f);
  }
}

TEST_F(AgentEquipmentTest, WeaponScoresFavourRidersWithPolearms) {
  Agent& foot = spawn();
  give(foot, 0, kEqSpear);
  give(foot, 1, kEqSword);
  // Spear: 28 pierce x 1.3 x 100 x 0.5 on foot; sword: 30 cut x 100.
  EXPECT_NEAR(foot.weaponScore(0, 10.0f), 28.0f * 1.3f * 100.0f * 0.5f, 1e-2f);
  EXPECT_NEAR(foot.weaponScore(1, 10.0f), 3000.0f, 1e-2f);
  // On foot the spear scores 1820, so the sword wins with 3000. Without the factor 0.5 the spear
  // would score 3640 and be chosen instead.
  EXPECT_NEAR(foot.bestWeaponScore(1), 3000.0f, 1e-2f);
  foot.wieldBestWeapon(1);
  EXPECT_EQ(foot.wieldedSlots[0], 1);
  EXPECT_EQ(foot.ai.chosenWeaponKind, 1);
  // Javelins without rounds score as no ranged weapon.
  Agent& thrower = spawn();
  give(thrower, 0, kEqJavelins, 3);
  EXPECT_EQ(thrower.bestWeaponScore(2), 0.0f);
}

TEST_F(AgentEquipmentTest, AttacksStartOnlyWhenHandsAndTimersAllow) {
  Agent& a = spawn();
  give(a, 0, kEqBow);
  a.setWieldedSlot(0, 0);
  // Puts the bow's holding pose on the channel directly. From here each obstacle is set alone and
  // removed before the next, so a refusal has one possible cause.
  a.channels[1].currentAction = 171;
  advanceGameClock(kMissionClock, 1.0f);
  a.attackTimer.reset();
  EXPECT_FALSE(a.canStartAction());  // the attack timer shows 0
  advanceGameClock(kMissionClock, 1.0f);
  EXPECT_TRUE(a.canStartAction());
  a.reloadState = 5;
  EXPECT_FALSE(a.canStartAction());
  a.reloadState = 0;
  a.channels[0].priorityWord = 30;
  // A priority word of 30 on channel 0 refuses the action, whereas 29 lets it through.
  EXPECT_FALSE(a.canStartAction());
  a.channels[0].priorityWord = 29;
  give(a, 1, kEqShield, 60);
  a.setWieldedSlot(1, 1);
  a.leftGuard = 0.5f;
  // With the shield up, a left guard of 0.5 refuses the action and 0.1 no longer does.
  EXPECT_FALSE(a.canStartAction());
  a.leftGuard = 0.1f;
  EXPECT_TRUE(a.canStartAction());
}

// Bone contacts.

TEST_F(AgentEquipmentTest, BoneContactsFindWherePartsCrossTheCapsules) {
  // Three bones 1 unit up; bone 2 carries a capsule from x -0.5 to 0.5 of
  // radius 0.05, so at the agent (50, 60, 0) it lies from (49.5, 60, 1) to
  // (50.5, 60, 1).
  SkeletonModel model;
  model.bones.resize(3);
  for (SkeletonModelBone& bone : model.bones) {
    // Each bone is a root, so the offsets do not add up along a chain and all three lie at height
    // 1.
    bone.parent = -1;
    bone.localFrame = gIdentityFrame;
    bone.localFrame.o = Vector3{0.0f, 0.0f, 1.0f};
  }
  BoneCapsule capsule;
  capsule.a = Vector3{-0.5f, 0.0f, 0.0f};
  capsule.b = Vector3{0.5f, 0.0f, 0.0f};
  capsule.radius = 0.05f;
  model.bones[2].collisionCapsules.push_back(capsule);
  Agent& a = spawn(50.0f, 60.0f);
  SceneObject body(nullptr, 1);
  body.skeleton = new SkeletonInstance();
  body.skeleton->resetChannels();
  // The model is declared before the body and so outlives it and the skeleton that refers to it.
  body.skeleton->setModel(&model);
  body.skeleton->staticPose = true;
  a.visual = &body;

  struct Case {
    const char* name;
    Vector3 centre;
    bool touches;
    float entryX;
    float exitX;
  };
  // A sphere of radius 0.1 at x: the capsule touches it from x - 0.15 to
  // x + 0.15 along its segment.
  const Case cases[] = {
      {"sphere on the middle", {50.2f, 60.0f, 1.0f}, true, 50.05f, 50.35f},
      {"sphere past the start", {49.45f, 60.0f, 1.0f}, true, 49.5f, 49.6f},
      {"sphere above", {50.2f, 60.0f, 1.5f}, false, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SphereBodyPart sphere(c.centre, 0.1f);
    Vector3 entry{};
    Vector3 exit{};
    Vector3 normal{};
    int32_t bone = -1;
    ASSERT_EQ(a.findBoneContact(sphere, entry, exit, normal, bone), c.touches);
    if (!c.touches) continue;
    EXPECT_EQ(bone, 2);
    // The places along x may be off by 0.035, while z is held tightly because the segment is level
    // at height 1.
    EXPECT_NEAR(entry.x, c.entryX, 0.035f);
    EXPECT_NEAR(exit.x, c.exitX, 0.035f);
    EXPECT_NEAR(entry.z, 1.0f, 1e-4f);
  }
  // Besides testing an agent without a visual, this takes away the pointer to the local body,
  // which is destroyed at the end of the test while the agent lives on until TearDown.
  a.visual = nullptr;
  Vector3 p{};
  int32_t bone = -1;
  EXPECT_FALSE(a.findBoneContact(SphereBodyPart(Vector3{50.0f, 60.0f, 1.0f}, 0.1f), p, p, p, bone));
}

}  // namespace
