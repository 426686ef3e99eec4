// optest: runs one statement block against a loaded module and prints what
// it left behind; the tool the operation families are tried with.
//
//   optest [options] <server folder> <module> <block>
//
// It enters the server folder and runs the server's own start-up up to the
// loaded module (startServer, then ServerApp::loadModuleAndGame: the
// configuration, resources, module files and the game's records, a new
// game), without the network or the main loop. The block is module text
// ("1 2105 2 72057594037927936 5"), or "-" to read it from standard input.
// It runs as the engine runs a script outside any trigger (call depth 0,
// event 2097152) and may call the module's scripts.
//
// Options (applied after the module is loaded, so a new game does not undo
// them):
//   --reg N=V          register N = V (64-bit)
//   --sreg N=TEXT      string register N = TEXT; N=@file reads the file
//   --fp N=V           float register N = V
//   --pos N=x,y,z      position register N: the identity rotation at x,y,z;
//                      twelve numbers give the origin, then s, f and u
//   --seed S           seeds the process generator; the start-up's own
//                      seeding from the system clock takes S too, so one
//                      seed gives one new game and one campaign
//   --frame-seconds S  the real seconds of one frame of the frame options
//                      (default 0.1)
//   --campaign-frames N  sets up the campaign map as the server's start does
//                      (map, regular troops' equipment, collision world,
//                      encounter state, every party's place and, on a new
//                      game, the game_start hook; the program counts as the
//                      network server), runs the block, then N campaign
//                      frames of --frame-seconds each
//   --then BLOCK       a second block, run after the frames
//   --dump KIND:ID     after everything, the record's read-out line; ID is a
//                      record id or "all" (every record in use, in slot
//                      order); a singleton kind takes no ":ID"; a skeleton
//                      may be named instead (skeleton:skel_human). Repeatable.
//                      Kinds and fields: tools/optest_dump.h
//                        troop:N  a troop's experience, level, health, gold,
//                                 flags, faction, skin, upgrades, free
//                                 points, script value, face age, attributes,
//                                 proficiencies, name and items (slots 0-9
//                                 the equipment, 10 on the inventory)
//                        item:N   an item kind's price, weight, type, flags,
//                                 damage words, armour, speeds, trade
//                                 factors, spare word and skeleton model
//                        faction:N  a faction's display name, colour (8 hex
//                                 digits) and its relations toward every
//                                 faction, in faction order
//                        quest:N  a quest's status (hex), flags, giver, start
//                                 time, note, display name and text and its
//                                 three stored values
//                        game     (no id) among the game's values the log
//                                 text, the day, the hours and the two
//                                 encounter parties
//   --wait-urls S      after the block, up to S seconds of dispatching the
//                      finished web requests (operations 3019, 3033) until
//                      none is outstanding, then the output
//   --screen           each message the blocks and frames show on the
//                      player's screen (displayScreenMessage), in order
//   --refuse-each N    before the block's own run, runs it with the k-th
//                      allocation it makes that the script memory account
//                      could refuse refused (the account's test seam), for
//                      k = 1, 2, ... up to N or until a run makes fewer;
//                      prints "refused allocations: K" (the blocks' console
//                      and log lines are then not reported)
//   --memory           "memory loaded|block|then: account=A heap=H" after
//                      the module loaded, after the block and after the
//                      --then block: the script memory account's count and
//                      the heaps' own figure of what their blocks hold
//                      (mallinfo2, or the address sanitizer's count, and
//                      the scripts' heaps' slabs and large blocks); the
//                      blocks' console and log lines are then not reported
//
// Options passed to the start-up as the server's command line has them:
//   --load-game        load the savegame of the slot instead of a new game
//   --save-no N        the savegame slot (0-99; the start-up clamps it)
//
// The mission test seam (mission/test_seam.h, net/test_players.h):
//   --scene flat       a flat 400 x 400 scene at z = 0 (collision, navigation,
//                      bounds, the spawn frame at (200, 200, 0) facing +y,
//                      entry e at (100 + 10 (e mod 16), 100 + 10 (e div 16), 0))
//   --template T       the scene's mission template (default 0)
//   --players N        slots 1..N connected, ready, view (200, 200, 0); nothing
//                      is sent, the queues keep what was queued; slot 0 is
//                      the server's own player ("SERVER", the local slot)
//   --step "VERB ARGS" run before the block, in order (repeatable):
//                        frames K          K frames (as --frames)
//                        clock S           mission clock + S seconds
//                        entry E           advance entry E's spawn place;
//                                          prints step: entry entry=E pos=x,y,z
//                        relation T U R    team T's relation towards U = R
//                        view SLOT X Y Z   a player's view position
//                        think A           agent A decides (AI state, target)
//                        alarm A 0|1       clears or sets A's alarmed AI flag
//                        anim A CH CODE    starts an action; prints
//                                          step: anim started=0|1
//                        place A           puts A on the ground
//                        movement A a b    movement values a, b and the
//                                          lower-body action they pick
//                        lock A S          extends A's lock timer by S seconds
//                        hitcapsule A      prints step: hitcapsule a=x,y,z
//                                          b=x,y,z r=R
//                        retreat A X Y Z   A retreats to the point ((0,0,0):
//                                          to the edge its enemies leave open)
//                        target A X Y Z    A's movement target
//                        wield A SLOT      wields (or unwields) a slot
//                        cycle A HAND      the hand's next weapon slot
//                        setitem A SLOT ITEM [WORD]  puts an item kind into
//                                          a slot, then its packed word
//                        sound A S [1]     A makes sound S (1: flagged)
//                        voice A V         A speaks voice V (0..7)
//                        voiceover A V S   A's voice V plays S (-1 silence,
//                                          -2 the skin's voice)
//                        weapon A          A chooses its weapon; prints
//                                          step: weapon kind=K wield=R,L
//                        spawn TROOP X Y [TEAM]  spawns the troop (and its
//                                          horse) at (X, Y, 0); prints
//                                          step: spawn agent=A horse=H
//                        horse ITEM X Y [MOD]  prints step: horse agent=A
//                        item ITEM X Y [PRUNE] prints step: item object=O
//                        prop KIND X Y     prints step: item object=O
//                        pickup A O        A picks up item object O
//                        use A O [1]       after a 0 s step of the scene's
//                                          collision world, A asks to use
//                                          prop object O (1: to stop using
//                                          any); prints step: use used=U
//                        drop A HAND       A drops the item in a hand (0
//                                          right, 1 left, -1 either)
//                        missile A X Y Z DX DY DZ SPEED WEAPON AMMO
//                                          launches and announces a missile;
//                                          prints step: missile id=M
//                        remove A          removes agent A
//                        blow V A RAW TYPE PART [ITEM [FLAGS]]
//                                          A hits V (silent flag 0x20 plus
//                                          FLAGS): classified, prepared,
//                                          queued and applied at once
//                        deliver V A RAW TYPE PART [ITEM [FLAGS]]
//                                          the same blow under the friendly-
//                                          fire rules; V's blow, then A's own
//                        kill V [K [CLASS]]  V dies (K -1, CLASS 0 default)
//                        nodeath A 0|1     A's no-death flag
//                        rule friendly-fire|friend-ratio|self-ratio V
//                      each of these five prints step: VERB health=H life=L
//                      of its first agent (rule: none)
//                        order G D CODE [A]  order CODE (0..26) to division D
//                                          (9: all nine) of group G; with A,
//                                          A's followers regroup and A
//                                          announces it first
//                        player SLOT A     the player slot takes agent A
//                        hold A X Y Z      leader A's hold at the point
//                        clear             the mission's dynamic content is
//                                          cleared (message 41 to all)
//                        spawnpoint TEAM FLAGS  prints step: spawnpoint entry=E
//                        objmove O X Y Z TURN SECS  object O moves to the
//                                          point over SECS, turning TURN
//                                          degrees about its s axis
//                        objstop O         object O stops where it is
//                      a listed verb that is not built yet prints
//                      "step: VERB unavailable"; any other verb is a usage error
//   --trace-events     each event the mission raises prints
//                      event: code=C params=P1,P2,P3,P4 result=R
//   --frames N         after the block, N frames of --frame-seconds each:
//                      mission clock + S, the template's timed triggers, each
//                      agent's frame step
//
// Output, one item a line, in this order:
//   condition: true|false
//   result: V               when the trigger result is not 0
//   result text: 'TEXT'     when the result text is not empty
//   rN=V, gN=V, fpN=V, pN=o(..) s(..) f(..) u(..), sN='TEXT'
//                           (describeScriptState, script/state_dump.h)
//   console: LINE           each line the run wrote on the console
//   log: LINE               each line the run wrote to the engine log
//   screen: COLOUR TEXT     with --screen, each message shown; the colour as
//                           8 hex digits (FFFFFFFF), the text's control bytes
//                           as \xNN
// and with --scene or --players:
//   mission: agents=A used_end=E missiles=M objects=O clock2=TICKS
//   agent: ... / object: ... / missile: ...   each record in use
//   division: ...           each division that differs from its reset values
//   serverlog: LINE         each log line the steps and frames wrote
//   message: slot=S kind=K bits=HEX   per player slot 1..N, in queue order
//   dump KIND ID: FIELDS    each --dump record, in the order asked
// The condition and the result are those of the first block.
// Control bytes in texts are written as \xNN.
//
// A savegame is tried without the main loop: the block "1 985 0" saves the
// new game into the slot, and a second run with --load-game loads it.
//
// Exit status: 0 when the block ran; 2 for a usage error (the message on
// standard error), also a --dump of a record not in use at the end; 3 when
// the module, the savegame or the block cannot be loaded (a fatal error: its
// message on standard error).
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_string.h"
#include "base/log.h"
#include "base/logger.h"
#include "base/position.h"
#include "base/screen_messages.h"
#include "base/stream.h"
#include "campaign/game.h"
#include "core/entry_point.h"
#include "core/operation_families.h"
#include "core/server_app.h"
#include "mission/mission.h"
#include "mission/test_seam.h"
#include "scene/scene_collision.h"
#include "module/item_kind.h"
#include "net/test_players.h"
#include "net/network_services.h"
#include "platform/clock.h"
#include "platform/console_output.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/script_heap.h"
#include "platform/script_memory.h"
#include "script/extension_context.h"
#include "script/registers.h"
#include "script/state_dump.h"
#include "script/statement_block.h"
#include "script/text_registers.h"
#include "optest_dump.h"

namespace {

// The --seed value, which the start-up reads as its system clock.
uint32_t gOptestSeed = 0;

constexpr int kUsageError = 2;
constexpr int kLoadError = 3;

[[noreturn]] void usageError(const std::string& message) {
  std::fprintf(stderr, "optest: %s\n", message.c_str());
  std::fprintf(stderr, "usage: optest [--reg N=V] [--sreg N=TEXT|N=@file] [--fp N=V] "
                       "[--pos N=x,y,z[,...]] [--seed S] [--load-game] [--save-no N] [--frame-seconds S] [--campaign-frames N] "
                       "[--then BLOCK] [--dump KIND:ID]... [--wait-urls S] [--screen] [--memory] [--refuse-each N] "
                       "[--scene flat] [--template T] [--players N] [--step \"VERB ARGS\"]... "
                       "[--trace-events] [--frames N] <server folder> <module> <block|->\n");
  std::exit(kUsageError);
}

// The block's text while it is read (removed at the end of the reading, or
// by a fatal error).
std::filesystem::path gBlockFile;

// A fatal error of the start-up or of the block: its message, then the end.
void onFatalError(const EngineString& text) {
  if (!gBlockFile.empty()) {
    std::error_code ignored;
    std::filesystem::remove(gBlockFile, ignored);
  }
  std::fflush(stdout);
  std::fprintf(stderr, "optest: %s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(kLoadError);
}

bool parseInt64(std::string_view text, int64_t& out) {
  if (text.empty()) return false;
  size_t used = 0;
  try {
    out = std::stoll(std::string(text), &used, 10);
  } catch (...) {
    return false;
  }
  return used == text.size();
}

bool parseFloat(std::string_view text, float& out) {
  if (text.empty()) return false;
  size_t used = 0;
  try {
    out = std::stof(std::string(text), &used);
  } catch (...) {
    return false;
  }
  return used == text.size();
}

std::string readAll(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "N=REST": the register number (0-127) and the rest.
int32_t registerPart(const std::string& option, const std::string& value, std::string& rest) {
  const size_t eq = value.find('=');
  int64_t n = -1;
  if (eq == std::string::npos || !parseInt64(std::string_view(value).substr(0, eq), n) || n < 0 ||
      n >= kRegisterCount) {
    usageError(option + " needs N=VALUE with N from 0 to 127: " + value);
  }
  rest = value.substr(eq + 1);
  return static_cast<int32_t>(n);
}

struct Presets {
  std::vector<std::pair<int32_t, int64_t>> registers;
  std::vector<std::pair<int32_t, std::string>> strings;
  std::vector<std::pair<int32_t, float>> floats;
  std::vector<std::pair<int32_t, Position>> positions;
  bool seeded = false;
  uint32_t seed = 0;
  float frameSeconds = 0.1f;
  // The mission test seam.
  bool flatScene = false;
  int32_t missionTemplate = 0;
  int32_t players = 0;
  std::vector<std::vector<std::string>> steps;
  bool traceEvents = false;
  int32_t frames = 0;
  bool missionReadOut() const { return flatScene || players > 0 || !steps.empty() || frames > 0 || traceEvents; }
  // -1: the campaign map is not set up.
  int64_t campaignFrames = -1;
  bool hasThen = false;
  std::string thenBlock;
  std::vector<optest_dump::DumpRequest> dumps;
  int64_t waitUrlSeconds = 0;
  bool screen = false;
  bool memory = false;
  // --refuse-each: the most runs of the block with one allocation refused.
  int64_t refuseEach = 0;
  // Added to the start-up's command line.
  std::string startOptions;
};

// The verbs a step takes now, with their operand counts, and those that
// later work adds.
struct StepVerb {
  const char* verb;
  size_t operands;
};
constexpr StepVerb kSeamStepVerbs[] = {
    {"frames", 1}, {"clock", 1}, {"entry", 1}, {"relation", 3}, {"view", 4},
    {"think", 1},  {"alarm", 2}, {"anim", 3},  {"place", 1},    {"movement", 3}, {"lock", 2},
    {"hitcapsule", 1}, {"retreat", 4}, {"target", 4}, {"wield", 2}, {"cycle", 2},
};
constexpr const char* kLaterStepVerbs[] = {
    "spawn", "horse",  "item",   "prop",      "pickup",  "drop",   "missile", "remove",     "blow",
    "deliver", "kill", "nodeath", "rule",     "setitem", "sound",      "voice",
    "voiceover", "weapon", "order", "player", "hold",    "clear",  "spawnpoint", "objmove", "objstop",
    "use",
};

std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::stringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A step's words, checked: a known verb with its operand count, or a later
// verb (kept as it is). Anything else is a usage error.
std::vector<std::string> parseStep(const std::string& text) {
  std::vector<std::string> words = splitWords(text);
  if (words.empty()) usageError("--step needs a verb");
  for (const StepVerb& v : kSeamStepVerbs) {
    if (words[0] != v.verb) continue;
    if (words.size() != v.operands + 1) {
      usageError("--step " + words[0] + " needs " + std::to_string(v.operands) + " operands: " + text);
    }
    for (size_t k = 1; k < words.size(); ++k) {
      float number = 0.0f;
      if (!parseFloat(words[k], number)) usageError("--step " + words[0] + " needs numbers: " + text);
    }
    return words;
  }
  for (const char* later : kLaterStepVerbs) {
    if (words[0] == later) return words;
  }
  usageError("unknown step verb " + words[0]);
}

int32_t stepInt(const std::string& word) {
  int64_t v = 0;
  if (!parseInt64(word, v) || v < INT32_MIN || v > INT32_MAX) usageError("a step needs a whole number: " + word);
  return static_cast<int32_t>(v);
}

float stepFloat(const std::string& word) {
  float v = 0.0f;
  parseFloat(word, v);
  return v;
}

void runSeamFrames(int32_t count, float seconds) {
  for (int32_t k = 0; k < count; ++k) runMissionTestFrame(seconds);
}

// The agent named by a step's first operand; a usage error unless used.
Agent& stepAgent(const std::vector<std::string>& words) {
  const int32_t id = stepInt(words[1]);
  if (gMission == nullptr || !gMission->isValidAgentId(id)) usageError("step " + words[0] + " needs a used agent: " + words[1]);
  return gMission->agent(id);
}

// Checks a step's operand count against the range it takes.
void needOperands(const std::vector<std::string>& words, size_t least, size_t most) {
  const size_t n = words.size() - 1;
  if (n < least || n > most) {
    usageError("--step " + words[0] + " needs " + std::to_string(least) +
               (most > least ? " or " + std::to_string(most) : std::string()) + " operands");
  }
}

// The equipment and sound verbs; false for a verb that is not one of them.
bool runEquipmentStep(const std::vector<std::string>& words) {
  const std::string& verb = words[0];
  if (verb == "setitem") {
    needOperands(words, 3, 4);
    Agent& a = stepAgent(words);
    const int32_t slot = stepInt(words[2]);
    if (slot < 0 || slot >= Agent::kItemSlotCount) usageError("step setitem needs a slot from 0 to 9: " + words[2]);
    a.setItemSlot(slot, stepInt(words[3]));
    if (words.size() > 4) a.items[static_cast<size_t>(slot)].packed = static_cast<uint32_t>(stepInt(words[4]));
  } else if (verb == "sound") {
    needOperands(words, 2, 3);
    stepAgent(words).playSound(true, stepInt(words[2]), words.size() > 3 && stepInt(words[3]) == 1);
  } else if (verb == "voice") {
    needOperands(words, 2, 2);
    const int32_t v = stepInt(words[2]);
    if (v < 0 || v >= Agent::kVoiceOverrideCount) usageError("step voice needs a voice from 0 to 7: " + words[2]);
    stepAgent(words).playVoice(true, v);
  } else if (verb == "voiceover") {
    needOperands(words, 3, 3);
    const int32_t v = stepInt(words[2]);
    if (v < 0 || v >= Agent::kVoiceOverrideCount) usageError("step voiceover needs a voice from 0 to 7: " + words[2]);
    stepAgent(words).voiceOverrides[static_cast<size_t>(v)] = stepInt(words[3]);
  } else if (verb == "weapon") {
    needOperands(words, 1, 1);
    Agent& a = stepAgent(words);
    a.chooseWeapon();
    std::printf("step: weapon kind=%d wield=%d,%d\n", a.ai.chosenWeaponKind, a.wieldedSlots[0], a.wieldedSlots[1]);
  } else {
    return false;
  }
  return true;
}

// The agent verbs; false for a verb that is not one of them.
bool runAgentStep(const std::vector<std::string>& words) {
  const std::string& verb = words[0];
  if (verb == "think") {
    stepAgent(words).think();
  } else if (verb == "alarm") {
    Agent& a = stepAgent(words);
    if (stepInt(words[2]) != 0) {
      a.ai.stateFlags |= AgentAi::kAlarmed;
    } else {
      a.ai.stateFlags &= ~AgentAi::kAlarmed;
    }
  } else if (verb == "anim") {
    Agent& a = stepAgent(words);
    const bool started = a.setAnimation(stepInt(words[2]), stepInt(words[3]));
    std::printf("step: anim started=%d\n", started ? 1 : 0);
  } else if (verb == "place") {
    stepAgent(words).placeOnGround(false);
  } else if (verb == "movement") {
    Agent& a = stepAgent(words);
    a.movementSpeeds = {stepFloat(words[2]), stepFloat(words[3])};
    a.pickMovementAnimation();
  } else if (verb == "lock") {
    stepAgent(words).extendLockTimer(stepFloat(words[2]));
  } else if (verb == "hitcapsule") {
    const AgentCapsule c = stepAgent(words).computeHitCapsule(nullptr);
    std::printf("step: hitcapsule a=%.3f,%.3f,%.3f b=%.3f,%.3f,%.3f r=%.3f\n", static_cast<double>(c.a.x),
                static_cast<double>(c.a.y), static_cast<double>(c.a.z), static_cast<double>(c.b.x),
                static_cast<double>(c.b.y), static_cast<double>(c.b.z), static_cast<double>(c.radius));
  } else if (verb == "retreat") {
    stepAgent(words).startRetreat(Vector3{stepFloat(words[2]), stepFloat(words[3]), stepFloat(words[4])});
  } else if (verb == "target") {
    stepAgent(words).setMoveTarget(Vector3{stepFloat(words[2]), stepFloat(words[3]), stepFloat(words[4])}, 0.0f);
  } else if (verb == "wield") {
    stepAgent(words).wieldItemSlot(stepInt(words[2]));
  } else if (verb == "cycle") {
    const int32_t hand = stepInt(words[2]);
    if (hand != 0 && hand != 1) usageError("step cycle needs hand 0 or 1: " + words[2]);
    stepAgent(words).cycleWieldedItem(hand);
  } else {
    return runEquipmentStep(words);
  }
  return true;
}

// The game's scene frame at (X, Y, 0) facing +y, where spawns take place.
void setStepSpawnFrame(const std::string& x, const std::string& y) {
  if (gGame == nullptr) return;
  Position frame = gIdentityFrame;
  const float fx = stepFloat(x);
  const float fy = stepFloat(y);
  if (!std::isfinite(fx) || !std::isfinite(fy)) usageError("a spawning step needs finite X and Y: " + x + " " + y);
  frame.o.set(fx, fy, 0.0f);
  gGame->setSceneFrame(frame);
}

// The spawning, item and missile verbs; false for a verb that is not one
// of them.
bool runSpawnStep(const std::vector<std::string>& words) {
  const std::string& verb = words[0];
  if (gMission == nullptr) return false;
  Mission& m = *gMission;
  if (verb == "spawn") {
    needOperands(words, 3, 4);
    setStepSpawnFrame(words[2], words[3]);
    const int32_t agent = m.spawnTroopAgent(stepInt(words[1]));
    if (agent >= 0 && words.size() > 4) m.agent(agent).setTeam(stepInt(words[4]));
    std::printf("step: spawn agent=%d horse=%d\n", agent, agent >= 0 ? m.lastSpawnedHorse() : -1);
  } else if (verb == "horse") {
    needOperands(words, 3, 4);
    setStepSpawnFrame(words[2], words[3]);
    std::printf("step: horse agent=%d\n", m.spawnHorse(stepInt(words[1]), words.size() > 4 ? stepInt(words[4]) : 0));
  } else if (verb == "item") {
    needOperands(words, 3, 4);
    setStepSpawnFrame(words[2], words[3]);
    ItemSlot item;
    const int32_t kind = stepInt(words[1]);
    if (kind >= 0 && static_cast<size_t>(kind) < gItemKinds.size()) item.reset(kind);
    const float prune = words.size() > 4 ? stepFloat(words[4]) : 0.0f;
    std::printf("step: item object=%d\n", item.isValid() ? m.spawnItemAtSpawnPosition(item, prune) : -1);
  } else if (verb == "prop") {
    needOperands(words, 3, 3);
    setStepSpawnFrame(words[2], words[3]);
    std::printf("step: item object=%d\n", m.spawnPropAtSpawnPosition(stepInt(words[1]), 0));
  } else if (verb == "pickup") {
    needOperands(words, 2, 2);
    m.pickUpItemObject(stepInt(words[1]), stepInt(words[2]));
  } else if (verb == "use") {
    needOperands(words, 2, 3);
    Agent& a = stepAgent(words);
    // The scene's collision world is stepped nowhere else: one step of 0 s
    // gives new objects their boxes, which the use test reaches for.
    if (m.sceneCollision != nullptr) m.sceneCollision->update(0.0f);
    a.startUsingProp(stepInt(words[2]), words.size() > 3 && stepInt(words[3]) != 0);
    std::printf("step: use used=%d\n", a.usedObject);
  } else if (verb == "drop") {
    needOperands(words, 2, 2);
    const int32_t hand = stepInt(words[2]);
    if (hand < -1 || hand > 1) usageError("step drop needs hand -1, 0 or 1: " + words[2]);
    stepAgent(words).dropWieldedItem(hand);
  } else if (verb == "missile") {
    needOperands(words, 10, 10);
    const Vector3 at{stepFloat(words[2]), stepFloat(words[3]), stepFloat(words[4])};
    const Vector3 dir{stepFloat(words[5]), stepFloat(words[6]), stepFloat(words[7])};
    ItemSlot weapon;
    ItemSlot ammo;
    const int32_t weaponKind = stepInt(words[9]);
    const int32_t ammoKind = stepInt(words[10]);
    if (weaponKind >= 0 && static_cast<size_t>(weaponKind) < gItemKinds.size()) weapon.reset(weaponKind);
    if (ammoKind >= 0 && static_cast<size_t>(ammoKind) < gItemKinds.size()) ammo.reset(ammoKind);
    const int32_t id = m.addMissile(at, dir, weapon, ammo, stepInt(words[1]), stepFloat(words[8]), 0.0f);
    m.announceMissile(id);
    std::printf("step: missile id=%d\n", id);
  } else if (verb == "remove") {
    needOperands(words, 1, 1);
    m.removeAgent(stepAgent(words).id);
  } else {
    return false;
  }
  return true;
}

void printBlowStep(const std::string& verb, const Agent& a) {
  std::printf("step: %s health=%.3f life=%d\n", verb.c_str(), static_cast<double>(a.health), a.lifeState);
}

// The blow of the blow and deliver verbs: A strikes V from where it stands.
Blow stepBlow(const std::vector<std::string>& words, Agent& victim, Agent& attacker) {
  Blow b;
  b.attacker = attacker.id;
  b.rawDamage = stepFloat(words[3]);
  b.damageType = stepInt(words[4]);
  b.hitPart = stepInt(words[5]);
  const int32_t item = words.size() > 6 ? stepInt(words[6]) : -1;
  if (item >= 0) b.weapon.reset(item);
  b.flags = Blow::kSilent | (words.size() > 7 ? static_cast<uint32_t>(stepInt(words[7])) : 0u);
  b.hitPosition = victim.position;
  b.hitPosition.z += 1.0f;
  Vector3 d{victim.position.x - attacker.position.x, victim.position.y - attacker.position.y,
            victim.position.z - attacker.position.z};
  const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  d = len > 0.0f ? Vector3{d.x / len, d.y / len, d.z / len} : Vector3{1.0f, 0.0f, 0.0f};
  b.blowDirection = d;
  b.pushDirection = d;
  b.impactDirection = d;
  b.classifyWeapon(victim);
  return b;
}

// The blow and death verbs; false for a verb that is not one of them.
bool runBlowStep(const std::vector<std::string>& words) {
  const std::string& verb = words[0];
  if (verb == "blow" || verb == "deliver") {
    needOperands(words, 5, 7);
    Agent& victim = stepAgent(words);
    const int32_t attackerId = stepInt(words[2]);
    if (!gMission->isValidAgentId(attackerId)) usageError("step " + verb + " needs a used attacker: " + words[2]);
    Agent& attacker = gMission->agent(attackerId);
    Blow b = stepBlow(words, victim, attacker);
    if (verb == "blow") {
      victim.queueBlow(b, true);
      victim.applyPendingBlow();
    } else {
      gMission->deliverBlow(attackerId, victim.id, b);
      gMission->applyDeliveredBlows(attackerId, victim.id);
    }
    printBlowStep(verb, victim);
  } else if (verb == "kill") {
    needOperands(words, 1, 3);
    Agent& victim = stepAgent(words);
    const int32_t killer = words.size() > 2 ? stepInt(words[2]) : -1;
    const int32_t cls = words.size() > 3 ? stepInt(words[3]) : 0;
    if (cls < 0 || cls > 26) usageError("step kill needs a class from 0 to 26: " + words[3]);
    victim.die(killer, cls, {-10000, -10000, -10000});
    printBlowStep(verb, victim);
  } else if (verb == "nodeath") {
    needOperands(words, 2, 2);
    Agent& a = stepAgent(words);
    a.noDeath = stepInt(words[2]) != 0 ? 1 : 0;
    printBlowStep(verb, a);
  } else if (verb == "rule") {
    needOperands(words, 2, 2);
    const int32_t v = stepInt(words[2]);
    if (words[1] == "friendly-fire") {
      gNetworkManager.friendlyFire = v;
    } else if (words[1] == "friend-ratio") {
      gNetworkManager.friendlyFireDamageFriendRatio = v;
    } else if (words[1] == "self-ratio") {
      gNetworkManager.friendlyFireDamageSelfRatio = v;
    } else {
      usageError("step rule needs friendly-fire, friend-ratio or self-ratio: " + words[1]);
    }
    std::printf("step: rule %s=%d\n", words[1].c_str(), v);
  } else {
    return false;
  }
  return true;
}

// The group, order and mission-wide verbs; false for a verb that is not
// one of them.
bool runGroupStep(const std::vector<std::string>& words) {
  const std::string& verb = words[0];
  Mission& m = *gMission;
  if (verb == "order") {
    needOperands(words, 3, 4);
    const int32_t group = stepInt(words[1]);
    const int32_t division = stepInt(words[2]);
    const int32_t code = stepInt(words[3]);
    if (group < 0 || group >= m.groupCount()) usageError("step order needs a group of the mission: " + words[1]);
    if (division < 0 || division > 9) usageError("step order needs a division from 0 to 9: " + words[2]);
    if (code < 0 || code > 26) usageError("step order needs an order code from 0 to 26: " + words[3]);
    // As the order operation does: regroup the issuer's followers, announce,
    // then dispatch (division 9: all nine).
    if (words.size() > 4) {
      Agent& a = stepAgent({words[0], words[4]});
      a.regroupFollowers();
      m.announceGroupOrder(group, division, a.id, code);
    }
    for (int32_t d = division == 9 ? 0 : division; d <= (division == 9 ? 8 : division); ++d) {
      m.dispatchGroupOrder(group, d, code);
    }
  } else if (verb == "player") {
    needOperands(words, 2, 2);
    const int32_t slot = stepInt(words[1]);
    if (slot < 0 || slot >= m.groupCount()) usageError("step player needs a player slot: " + words[1]);
    m.setPlayerAgent(slot, stepAgent({words[0], words[2]}).id);
  } else if (verb == "hold") {
    needOperands(words, 4, 4);
    stepAgent(words).orderHoldAtPosition(Vector3{stepFloat(words[2]), stepFloat(words[3]), stepFloat(words[4])});
  } else if (verb == "clear") {
    needOperands(words, 0, 0);
    m.clearDynamicContentAndNotify();
  } else if (verb == "objmove" || verb == "objstop") {
    needOperands(words, verb == "objmove" ? 6 : 1, verb == "objmove" ? 6 : 1);
    const int32_t id = stepInt(words[1]);
    if (!m.isValidMissionObjectId(id)) usageError("step " + verb + " needs a used mission object: " + words[1]);
    MissionObject& o = m.missionObject(id);
    if (verb == "objstop") {
      o.stopAnimation();
    } else {
      Position target = o.frame;
      target.o.set(stepFloat(words[2]), stepFloat(words[3]), stepFloat(words[4]));
      o.startAnimation(target, stepFloat(words[5]), stepFloat(words[6]));
    }
  } else if (verb == "spawnpoint") {
    needOperands(words, 2, 2);
    std::printf("step: spawnpoint entry=%d\n", m.chooseSpawnPoint(stepInt(words[1]), stepInt(words[2])));
  } else {
    return false;
  }
  return true;
}

// Runs one step; a step that answers prints its answer.
void runSeamStep(const std::vector<std::string>& words, float frameSeconds) {
  const std::string& verb = words[0];
  if (verb == "frames") {
    runSeamFrames(stepInt(words[1]), frameSeconds);
  } else if (verb == "clock") {
    advanceMissionTestClock(stepFloat(words[1]));
  } else if (verb == "entry") {
    const int32_t e = stepInt(words[1]);
    if (e < 0 || e >= Mission::kEntryCount) usageError("step entry needs an entry from 0 to 127: " + words[1]);
    gMission->advanceEntryPosition(e);
    const PaddedVector3& o = gMission->entrySpawnRecords[static_cast<size_t>(e)].liveFrame.o;
    std::printf("step: entry entry=%d pos=%.3f,%.3f,%.3f\n", e, static_cast<double>(o.x),
                static_cast<double>(o.y), static_cast<double>(o.z));
  } else if (verb == "relation") {
    const int32_t t = stepInt(words[1]);
    const int32_t u = stepInt(words[2]);
    const int32_t r = stepInt(words[3]);
    if (t < 0 || t > 7 || u < 0 || u > 7 || r < -1 || r > 1) {
      usageError("step relation needs teams 0..7 and a relation -1..1");
    }
    gMission->teamInfo(t).relations[static_cast<size_t>(u)] = r;
  } else if (verb == "view") {
    if (!setTestPlayerView(stepInt(words[1]), stepFloat(words[2]), stepFloat(words[3]), stepFloat(words[4]))) {
      usageError("step view needs a player slot of the server: " + words[1]);
    }
  } else if (!runAgentStep(words) && !runSpawnStep(words) && !runBlowStep(words) && !runGroupStep(words)) {
    std::printf("step: %s unavailable\n", verb.c_str());
  }
}

optest_dump::DumpRequest parseDump(const std::string& value) {
  optest_dump::DumpRequest request;
  request.text = value;
  const size_t colon = value.find(':');
  const std::string kindName = value.substr(0, colon);
  request.kind = optest_dump::findDumpKind(kindName);
  if (request.kind == nullptr) usageError("--dump: unknown kind " + kindName);
  if (request.kind->singleton) {
    if (colon != std::string::npos) usageError("--dump: " + kindName + " takes no id: " + value);
    return request;
  }
  if (colon == std::string::npos) usageError("--dump needs KIND:ID: " + value);
  const std::string id = value.substr(colon + 1);
  if (id == "all") {
    request.all = true;
  } else if (!parseInt64(id, request.id) || request.id < 0) {
    if (optest_dump::findNamedDumpKind(kindName) == nullptr || id.empty()) {
      usageError("--dump: not a record id: " + value);
    }
    request.name = id;
  }
  return request;
}

// Dispatches the finished web requests (their scripts run as the frame
// step runs them) until none is outstanding or the seconds have passed.
void waitForUrlRequests(int64_t seconds) {
  if (seconds <= 0) return;
  const int64_t deadline =
      platform::monotonicNanos() + std::min<int64_t>(seconds, 86400) * 1000000000;
  while (true) {
    dispatchUrlResponses();
    if (!urlRequestsOutstanding() || platform::monotonicNanos() >= deadline) return;
    platform::sleepMillis(10);
  }
}

Position parsePosition(const std::string& text) {
  std::vector<float> numbers;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    float v = 0.0f;
    if (!parseFloat(item, v)) usageError("--pos needs numbers: " + text);
    numbers.push_back(v);
  }
  if (numbers.size() != 3 && numbers.size() != 12) {
    usageError("--pos needs 3 numbers (x,y,z) or 12 (origin, s, f, u): " + text);
  }
  Position p = gIdentityFrame;
  p.o.set(numbers[0], numbers[1], numbers[2]);
  if (numbers.size() == 12) {
    p.rot.s.set(numbers[3], numbers[4], numbers[5]);
    p.rot.f.set(numbers[6], numbers[7], numbers[8]);
    p.rot.u.set(numbers[9], numbers[10], numbers[11]);
  }
  return p;
}

// Console output and log lines of the run, each cut into lines.
std::string gConsoleText;
std::vector<std::string> gLogLines;
// The --memory lines of the run.
std::vector<std::string> gMemoryLines;

void collectLog(std::string_view message) {
  std::stringstream in{std::string(message)};
  for (std::string line; std::getline(in, line);) gLogLines.push_back(line);
}

// The --screen messages of the run, each "COLOUR TEXT".
std::vector<std::string> gScreenLines;

void collectScreenMessage(const EngineString& text, uint32_t colour) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(colour));
  gScreenLines.push_back(std::string(hex) + " " + escapeControlBytes(text.view()));
}

// Log lines of the seam's steps and frames.
std::vector<std::string> gServerLogLines;

void collectServerLog(std::string_view message) {
  std::stringstream in{std::string(message)};
  for (std::string line; std::getline(in, line);) gServerLogLines.push_back(line);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A block read from module text as the module loaders read statement
// blocks (through a file of the text).
StatementBlock readBlock(const std::string& text, const char* name) {
  gBlockFile = std::filesystem::temp_directory_path() /
               ("optest_block_" + std::to_string(std::random_device{}()) + ".txt");
  const std::filesystem::path blockFile = gBlockFile;
  std::ofstream(blockFile) << text << '\n';
  StatementBlock block;
  {
    TextReader reader;
    if (!reader.open(EngineString(blockFile.string().c_str()))) {
      usageError("cannot write the block to " + blockFile.string());
    }
    block.read(reader);
  }
  std::filesystem::remove(blockFile);
  gBlockFile.clear();
  block.name.assign(name);
  return block;
}

// The --dump lines. A record that is not in use is a usage error, found
// only now because the block may have made it.
void writeDumps(const std::vector<optest_dump::DumpRequest>& dumps) {
  for (const optest_dump::DumpRequest& request : dumps) {
    const optest_dump::DumpKind& kind = *request.kind;
    if (kind.singleton) {
      if (!kind.exists(0)) usageError("--dump: no " + std::string(kind.name));
      std::printf("dump %s: %s\n", kind.name, kind.fields(0).c_str());
      continue;
    }
    std::vector<int64_t> ids;
    if (request.all) {
      kind.allIds(ids);
    } else {
      int64_t wanted = request.id;
      if (!request.name.empty()) {
        wanted = optest_dump::findNamedDumpKind(kind.name)->idOfName(request.name);
        if (wanted < 0) usageError("--dump: no " + std::string(kind.name) + " " + request.name);
      }
      if (!kind.exists(wanted)) {
        std::fflush(stdout);
        usageError("--dump: no " + std::string(kind.name) + " " + std::to_string(wanted));
      }
      ids.push_back(wanted);
    }
    for (int64_t id : ids) {
      std::printf("dump %s %lld: %s\n", kind.name, static_cast<long long>(id), kind.fields(id).c_str());
    }
  }
}

// "memory <when>: account=<bytes> heap=<bytes>": the script memory account
// and the heaps' own figure of what their blocks hold (mallinfo2, or the
// address sanitizer's count, and the scripts' heaps' slabs and large
// blocks), once the log writer has written what it held.
#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif
void printMemory(const char* when) {
  deliverPendingLogWrites();
  settleScriptMemoryCredit();
#if defined(__SANITIZE_ADDRESS__)
  size_t heap = __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  size_t heap = info.uordblks + info.hblkhd;
#endif
  const ScriptHeapRegionFigures scripts = scriptHeapRegionFigures();
  heap += scripts.slabBytesHeld + scripts.largeBytes;
  gMemoryLines.push_back("memory " + std::string(when) + ": account=" + std::to_string(scriptMemoryInUse()) +
                         " heap=" + std::to_string(heap));
}

}  // namespace

int main(int argc, char** argv) {
  Presets presets;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--trace-events") {
      presets.traceEvents = true;
      continue;
    }
    if (arg == "--screen") {
      presets.screen = true;
      continue;
    }
    if (arg == "--memory") {
      presets.memory = true;
      continue;
    }
    if (arg == "--load-game") {
      presets.startOptions += " --load-game";
      continue;
    }
    const bool takesValue =
        arg == "--reg" || arg == "--sreg" || arg == "--fp" || arg == "--pos" || arg == "--seed" ||
        arg == "--frame-seconds" || arg == "--campaign-frames" || arg == "--then" || arg == "--dump" ||
        arg == "--scene" || arg == "--template" || arg == "--players" || arg == "--step" || arg == "--frames" ||
        arg == "--wait-urls" || arg == "--refuse-each" ||
        arg == "--save-no";
    if (!takesValue) {
      if (arg.size() > 2 && arg.rfind("--", 0) == 0) usageError("unknown option " + arg);
      positional.push_back(arg);
      continue;
    }
    if (i + 1 >= argc) usageError(arg + " needs a value");
    const std::string value = argv[++i];
    std::string rest;
    if (arg == "--save-no") {
      int64_t slot = 0;
      if (!parseInt64(value, slot)) usageError("--save-no needs a number: " + value);
      presets.startOptions += " --save-no " + std::to_string(slot);
    } else if (arg == "--wait-urls") {
      int64_t seconds = 0;
      if (!parseInt64(value, seconds) || seconds < 0) {
        usageError("--wait-urls needs a number of seconds: " + value);
      }
      presets.waitUrlSeconds = seconds;
    } else if (arg == "--refuse-each") {
      if (!parseInt64(value, presets.refuseEach) || presets.refuseEach < 1 || presets.refuseEach > 100000) {
        usageError("--refuse-each needs a count from 1 to 100000: " + value);
      }
    } else if (arg == "--scene") {
      if (value != "flat") usageError("--scene takes only flat: " + value);
      presets.flatScene = true;
    } else if (arg == "--template" || arg == "--players" || arg == "--frames") {
      int64_t n = 0;
      if (!parseInt64(value, n) || n < 0 || n > 1000000) usageError(arg + " needs a number from 0: " + value);
      if (arg == "--template") presets.missionTemplate = static_cast<int32_t>(n);
      if (arg == "--players") presets.players = static_cast<int32_t>(n);
      if (arg == "--frames") presets.frames = static_cast<int32_t>(n);
    } else if (arg == "--step") {
      presets.steps.push_back(parseStep(value));
    } else if (arg == "--seed") {
      int64_t seed = 0;
      if (!parseInt64(value, seed)) usageError("--seed needs a number: " + value);
      presets.seeded = true;
      presets.seed = static_cast<uint32_t>(seed);
    } else if (arg == "--frame-seconds") {
      float v = 0.0f;
      if (!parseFloat(value, v) || !(v >= 0.0f)) usageError("--frame-seconds needs a number of 0 or more: " + value);
      presets.frameSeconds = v;
    } else if (arg == "--campaign-frames") {
      if (!parseInt64(value, presets.campaignFrames) || presets.campaignFrames < 0 ||
          presets.campaignFrames > 100000000) {
        usageError("--campaign-frames needs a count from 0 to 100000000: " + value);
      }
    } else if (arg == "--then") {
      presets.hasThen = true;
      presets.thenBlock = value;
    } else if (arg == "--dump") {
      presets.dumps.push_back(parseDump(value));
    } else if (arg == "--reg") {
      const int32_t n = registerPart(arg, value, rest);
      int64_t v = 0;
      if (!parseInt64(rest, v)) usageError("--reg needs a 64-bit number: " + value);
      presets.registers.emplace_back(n, v);
    } else if (arg == "--sreg") {
      const int32_t n = registerPart(arg, value, rest);
      if (!rest.empty() && rest[0] == '@') {
        std::ifstream file(rest.substr(1), std::ios::binary);
        if (!file) usageError("cannot read " + rest.substr(1));
        rest = readAll(file);
      }
      presets.strings.emplace_back(n, rest);
    } else if (arg == "--fp") {
      const int32_t n = registerPart(arg, value, rest);
      float v = 0.0f;
      if (!parseFloat(rest, v)) usageError("--fp needs a number: " + value);
      presets.floats.emplace_back(n, v);
    } else {
      const int32_t n = registerPart(arg, value, rest);
      presets.positions.emplace_back(n, parsePosition(rest));
    }
  }
  if (positional.size() != 3) usageError("expected <server folder> <module> <block>");
  const std::string& folder = positional[0];
  const std::string& module = positional[1];
  std::string blockText = positional[2];
  if (blockText == "-") blockText = readAll(std::cin);

  platform::initProcessLocale();
  if (!platform::changeDirectory(folder)) usageError("cannot enter the server folder " + folder);
  setFatalErrorHook(onFatalError);
  installOperationFamilies();

  // The start-up's own console output (its progress dots) is not part of
  // the report.
  setConsoleSink([](std::string_view) {});
  gServerApp.chooseModule();
  if (!isValidModuleName(EngineString(module.c_str()))) usageError("no module named " + module);
  if (presets.seeded) {
    gOptestSeed = presets.seed;
    platform::setSystemMillisSource([] { return static_cast<int64_t>(gOptestSeed); });
  }
  startServer(EngineString(("--module " + module + presets.startOptions).c_str()));
  gServerApp.loadModuleAndGame();
  // The message field widths follow the module's record counts, as the
  // server's start sets them, so the queued messages read as the server's.
  computeFieldBitWidths();

  if (presets.campaignFrames >= 0) {
    gNetworkMode = 5;
    gServerApp.setUpCampaignMap();
  }

  StatementBlock block = readBlock(blockText, "optest");
  StatementBlock thenBlock;
  if (presets.hasThen) thenBlock = readBlock(presets.thenBlock, "optest then");

  // The mission test seam, after the module is loaded.
  if (presets.flatScene && !setUpFlatTestScene(presets.missionTemplate)) {
    usageError("no mission template " + std::to_string(presets.missionTemplate));
  }
  if (presets.players > 0 && !connectTestPlayers(presets.players)) {
    usageError("the server has fewer than " + std::to_string(presets.players + 1) + " player slots");
  }
  if (presets.traceEvents) traceMissionEvents(true);

  for (const auto& [n, v] : presets.registers) gRegisters[n] = v;
  for (const auto& [n, text] : presets.strings) {
    gStringRegisters[n].assignBytes(text.data(), static_cast<int32_t>(text.size()));
  }
  for (const auto& [n, v] : presets.floats) gExtensionContext.floatRegisters[n] = v;
  for (const auto& [n, p] : presets.positions) gPositionRegisters[n] = p;
  if (presets.seeded) platform::cSrand(presets.seed);

  deliverPendingLogWrites();
  // The server log (kill lines and the like) is open only when a server
  // names its folder; here it goes to a file of its own that is removed at
  // the end, so that its lines show as serverlog: lines.
  std::string serverLogFile;
  if (presets.missionReadOut() && !gServerLog.isOpen()) {
    serverLogFile = (std::filesystem::temp_directory_path() /
                     ("optest_server_log_" + std::to_string(std::random_device{}()) + ".txt"))
                        .string();
    gServerLog.open(EngineString(serverLogFile.c_str()), false, true, false);
  }
  if (presets.missionReadOut()) {
    std::fflush(stdout);
    setLogWriteCallback(collectServerLog);
    for (const std::vector<std::string>& step : presets.steps) runSeamStep(step, presets.frameSeconds);
    deliverPendingLogWrites();
  }
  if (presets.memory || presets.refuseEach > 0) {
    // What the tool would keep of the output is the tool's, not the
    // block's: with --memory nothing is kept, so that the heap's figure
    // holds only what the block made the process hold (and the refusals'
    // reports of --refuse-each are many).
    setLogWriteCallback(nullptr);
    setConsoleSink([](std::string_view) {});
  } else {
    setLogWriteCallback(collectLog);
    setConsoleSink([](std::string_view text) { gConsoleText.append(text); });
  }
  if (presets.screen) setScreenMessageObserver(collectScreenMessage);
  if (presets.memory) {
    gMemoryLines.reserve(4);
    printMemory("loaded");
  }
  if (presets.refuseEach > 0) {
    // The block run with its first refusable allocation refused, then its
    // second, and so on, until a run makes fewer: each run goes on from
    // what the runs before it left.
    int64_t refused = 0;
    while (refused < presets.refuseEach) {
      refuseScriptAllocationAt(static_cast<uint64_t>(refused + 1));
      block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
      const bool fired = scriptAllocationRefusalCountdown() == 0;
      refuseScriptAllocationAt(0);
      if (!fired) break;
      ++refused;
    }
    gMemoryLines.push_back("refused allocations: " + std::to_string(refused));
  }
  const bool condition = block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
  if (presets.memory) printMemory("block");
  const int64_t result = gTriggerResult;
  const EngineString resultText = EngineString::copy(gTriggerResultString);
  for (int64_t frame = 0; frame < presets.campaignFrames; ++frame) campaignTick(presets.frameSeconds);
  if (presets.hasThen) {
    thenBlock.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
    if (presets.memory) printMemory("then");
  }
  waitForUrlRequests(presets.waitUrlSeconds);
  deliverPendingLogWrites();
  setConsoleSink({});
  if (presets.missionReadOut()) {
    setLogWriteCallback(collectServerLog);
    runSeamFrames(presets.frames, presets.frameSeconds);
    deliverPendingLogWrites();
  }
  setLogWriteCallback(nullptr);
  if (!serverLogFile.empty()) {
    gServerLog.close();
    std::error_code ignored;
    std::filesystem::remove(serverLogFile, ignored);
  }
  setScreenMessageObserver(nullptr);

  std::printf("condition: %s\n", condition ? "true" : "false");
  for (const std::string& line : gMemoryLines) std::printf("%s\n", line.c_str());
  if (result != 0) std::printf("result: %lld\n", static_cast<long long>(result));
  if (!resultText.empty()) std::printf("result text: '%s'\n", escapeControlBytes(resultText.view()).c_str());
  for (const std::string& line : describeScriptState()) std::printf("%s\n", line.c_str());
  for (const std::string& line : lines(gConsoleText)) {
    std::printf("console: %s\n", escapeControlBytes(line).c_str());
  }
  for (const std::string& line : gLogLines) std::printf("log: %s\n", escapeControlBytes(line).c_str());
  for (const std::string& line : gScreenLines) std::printf("screen: %s\n", line.c_str());
  if (presets.missionReadOut()) {
    for (const std::string& line : describeMissionTestState()) std::printf("%s\n", line.c_str());
    for (const std::string& line : gServerLogLines) {
      std::printf("serverlog: %s\n", escapeControlBytes(line).c_str());
    }
    for (const std::string& line : describeTestPlayerMessages(presets.players)) std::printf("%s\n", line.c_str());
  }
  writeDumps(presets.dumps);
  std::fflush(stdout);
  // The module and the game stay loaded to the end: the process ends here
  // without the server's shutdown (nothing of it is needed, and the log is
  // not archived).
  gLog.close();
  std::_Exit(0);
}
