// What scripts do to a campaign, then a save: from a new game of the small
// module of campaign_save.h (a main party with troops, a second party of its
// own), a byte-coded sequence of steps, each one of
//  - one script operation of the campaign's families (any of them but the
//    savegame's, which write files), its operands small numbers, the ids of
//    parties in use and the ids next to them, the registers, and values at
//    and around the limits (the campaign's id end, a record's slot end, a
//    party's stack limit, the i32 range): parties spawned, removed,
//    attached, stacks and prisoners added and removed, slots of every
//    record kind, levels and experience, the parties file reloaded;
//  - one statement block that spawns a party and removes it N times, then
//    spawns K parties it keeps (N up to 4,607, 6,000 in all: the removed
//    parties' slots stay free until the next frame);
//  - a map event of two parties (a battle), or the end of one;
//  - the campaign clock set to any i64;
//  - campaign frames, and an hourly pass.
// The first byte may start the party ids close to the campaign's id end
// (a game that has handed out that many).
// Property: the game then saves a state that loads again (the whole state
// read), passes the savegame target's checks, and saves again the same
// bytes; the same after campaign frames on the loaded game.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"
#include "base/clocks.h"
#include "base/paths.h"
#include "base/random.h"
#include "base/stream.h"
#include "base/vector.h"
#include "campaign/game.h"
#include "campaign/ops/data_reloads.h"
#include "campaign/ops/families.h"
#include "campaign/savegame.h"
#include "campaign_save.h"
#include "fuzz_input.h"
#include "module/records.h"
#include "platform/console_output.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/operation.h"
#include "script/ops/families.h"
#include "script/registers.h"
#include "script/script_state.h"
#include "script/slot_vector.h"
#include "script/statement_block.h"
#include "support/settings_snapshot.h"

namespace {

struct StepReader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool more() const { return pos < size; }
  uint32_t byte() { return pos < size ? data[pos++] : 0u; }
  uint32_t word() { return byte() << 8 | byte(); }
  int64_t i64() {
    uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v = v << 8 | byte();
    return static_cast<int64_t>(v);
  }
};

// The opcodes of the campaign's families, but the savegame's.
const std::vector<int32_t>& campaignOpcodes() {
  static const std::vector<int32_t> opcodes = [] {
    std::vector<int32_t> list;
    for (const OpcodeInfo& info : allOpcodes()) {
      const std::string_view family = operationFamilyOf(info.number);
      if (family.empty() || family == "savegame") continue;
      list.push_back(info.number);
    }
    return list;
  }();
  return opcodes;
}

int64_t reg(int32_t i) { return makeOperand(kTagRegister, i); }

// The id of the k-th party in use (slot order), or the next new id.
int32_t partyIdAt(const Game& g, uint32_t k) {
  int32_t id = g.parties.firstUsedId();
  for (uint32_t i = 0; i < k && id < g.parties.nextNewId(); ++i) g.parties.nextUsedId(id);
  return id;
}

int64_t operand(const Game& g, StepReader& in) {
  const uint32_t kind = in.byte() % 7;
  const uint32_t b = in.byte();
  switch (kind) {
    case 0:
      return static_cast<int64_t>(b % 40) - 4;
    case 1:
      return partyIdAt(g, b % 16) + static_cast<int64_t>(b / 16 % 3) - 1;
    case 2: {
      static constexpr std::array<int64_t, 12> kLimits = {
          kCampaignIdEnd - 1,        kCampaignIdEnd,        SlotVector::kMaxSlots - 1, SlotVector::kMaxSlots,
          INT32_MAX,                 -1,                    Party::kMaxStacks - 1,     Party::kMaxStacks,
          2 * Party::kMaxStacks,     INT32_MIN,             63,                        64};
      return kLimits[b % kLimits.size()];
    }
    case 3:
      return reg(static_cast<int32_t>(b % 8));
    case 4:
      return static_cast<int64_t>(b % 3);  // a troop, or one past them
    case 5:
      return static_cast<int64_t>(b) << (in.byte() % 24);
    default:
      return makeOperand(kTagGlobalVariable, static_cast<int64_t>(b % 4));
  }
}

void runBlock(StatementBlock& block) { block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr); }

void oneOperation(Game& g, StepReader& in) {
  const std::vector<int32_t>& opcodes = campaignOpcodes();
  const int32_t opcode = opcodes[in.word() % opcodes.size()];
  const int32_t count = static_cast<int32_t>(in.byte() % 7);
  int64_t operands[6] = {};
  for (int32_t k = 0; k < count; ++k) operands[k] = operand(g, in);
  StatementBlock block;
  block.append(static_cast<uint32_t>(opcode), operands, count);
  runBlock(block);
}

// spawn_around_party 0 0 and remove_party r0, N times; then K spawns kept.
// `budget` is what the input has left of its 6,000 removals: each removal
// walks the whole pool, so more only slow the run.
void spawnAndRemove(StepReader& in, int64_t& budget) {
  const int64_t removed = std::min<int64_t>(in.word() % 4608, budget);
  budget -= removed;
  const int64_t kept = in.byte() % 8;
  StatementBlock block;
  block.append(op::try_for_range, {reg(1), 0, removed});
  block.append(op::spawn_around_party, {0, 0});
  block.append(op::remove_party, {reg(0)});
  block.append(op::try_end, {});
  block.append(op::try_for_range, {reg(1), 0, kept});
  block.append(op::spawn_around_party, {0, 0});
  block.append(op::try_end, {});
  runBlock(block);
}

void mapEvent(Game& g, StepReader& in) {
  const uint32_t b = in.byte();
  if (b % 2 == 0) {
    // As the campaign makes them: between two parties in use.
    const int32_t attacker = partyIdAt(g, b / 2 % 8);
    const int32_t defender = partyIdAt(g, in.byte() % 8);
    if (attacker != defender && g.partyExists(attacker) && g.partyExists(defender)) {
      g.createMapEvent({static_cast<float>(b), 1.0f}, attacker, defender);
    }
    return;
  }
  const int32_t slot = static_cast<int32_t>(in.byte());
  if (slot < g.mapEvents.usedEnd() && g.mapEvents.recordAt(slot).state != PooledRecord::kFree) {
    g.mapEvents.recordAt(slot).end();
  }
}

void frames(Game& g, StepReader& in) {
  const uint32_t b = in.byte();
  for (uint32_t k = 0; k <= b % 3; ++k) campaignTick(b & 4 ? fuzz::kFrameSeconds : 0.1f);
  if (b & 8) g.hourlyPass();
}

// The new game: the main party (id 0, with the hero and a few regulars)
// and a second party of its own; the ids after the main party's start at
// `nextId` (the pool's section saved and loaded with that next id: a game
// that has spawned and removed that many parties).
void newGame(Game& g, int32_t nextId) {
  fuzz::buildModule(g);
  gGame = &g;
  g.mainPartyId = g.createParty({0.0f, 0.0f}, 0);
  Party& main = *g.party(g.mainPartyId);
  main.faction = 0;
  main.addTroops(0, 1, 0, 0, true);
  main.addTroops(1, 12, 0, 2, true);
  if (nextId > 1) {
    BinaryWriter out;
    g.parties.save(out);
    std::string section = out.buffer().str();
    std::memcpy(section.data() + 4, &nextId, 4);
    ByteReader in(section.data(), static_cast<uint32_t>(section.size()), 0);
    gLoadedSaveVersion = kSavegameVersion;
    fuzz::require(g.parties.load(in, kPartyReadSavegame), "the pool's section loads with a later next id");
  }
  const int32_t other = g.createParty({3.0f, 4.0f}, 0);
  if (Party* p = g.party(other)) p->addTroops(1, 5, 0, 0, true);
}

// A parties file for the reloads: one party of the regular troop.
constexpr std::string_view kPartiesFile =
    "partiesfile version 1\n1 1\n1 0 0 p_a Sir_Ulf 100663296 0 1 0 7 0 0 0 0 0 0 0 0 1 2 0 1 1 1 0 0 0.5\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const SettingsSnapshot settings;
  static const bool installed = [] {
    installScriptOperationFamilies();
    installCampaignOperationFamilies();
    setConsoleSink([](std::string_view) {});
    const std::filesystem::path folder = fuzz::tempFolder() / "module";
    gModulePath.assignStdString(folder.string() + "/");
    fuzz::writeInput(folder / gPartiesFileName.str(), reinterpret_cast<const uint8_t*>(kPartiesFile.data()),
                     kPartiesFile.size());
    return true;
  }();
  (void)installed;
  if (size > 4096) return 0;

  StepReader in{data, size};
  Game* const previous = gGame;
  resetScriptState();
  {
    Game game;
    const uint32_t start = in.byte();
    newGame(game, start >= 0xF0 ? kCampaignIdEnd - 1 - static_cast<int32_t>((start - 0xF0) * 3) : 0);
    fuzz::FatalErrorsThrow errorsThrow;
    try {
      int64_t removals = 6000;
      for (int steps = 0; in.more() && steps < 64; ++steps) {
        switch (in.byte() % 8) {
          case 0:
          case 1:
          case 2:
            oneOperation(game, in);
            break;
          case 3:
            spawnAndRemove(in, removals);
            break;
          case 4:
            mapEvent(game, in);
            break;
          case 5:
            gGameClocks[kCampaignClock] = in.i64();
            break;
          default:
            frames(game, in);
            break;
        }
        gGame = &game;
      }
    } catch (const fuzz::FatalErrorThrown&) {
      std::fprintf(stderr, "fuzz: %s\n", gFatalErrorText.c_str());
      fuzz::propertyFailed("a script operation ended the server");
    }

    // Save, load and save again: the same bytes.
    Game loaded;
    fuzz::expectSameBytesAfterLoad(loaded, fuzz::savedState(), "scripted.sav",
                                   "a game scripts changed saves a file that loads");

    fuzz::runCampaign(loaded);
    Game afterFrames;
    fuzz::expectSaveLoads(afterFrames, "scripted_frames.sav",
                          "the loaded game after frames saves a file that loads");
    gGame = &game;
  }
  releaseReplacedReloadTables();
  gGame = previous;
  gGlobalVariables.clear();
  settings.restore();
  return 0;
}
