// A savegame loaded into a small module of the target's own: two troops
// (the player, a hero, and a regular), one faction, quest, info page, scene,
// party template and item kind. The input is the whole file; a header the
// start-up would refuse ends the input there, as it does in the server.
//
// Properties: the load either ends with a load error ("Load error: ...",
// fatal in the server, unwound here) or leaves a game whose party pool
// iterates over each record in use once and ends, whose hosts and attached
// lists name parties that exist, whose attached lists hold no cycle, and
// whose stacks, inventories and map events name records the module has.
// A game that loaded survives a round trip: saved, loaded into a fresh game
// and saved again, the second load succeeds, reads the whole save and passes
// the same checks, and the second save is byte for byte the first.
// The campaign then runs on the loaded game (without a map): a few frames,
// the first of them crossing a game hour, and an hourly pass of its own (the
// frames run one only when the calendar passes its saved hour count), so
// that values the load lets through reach the tick's arithmetic, whose
// faults the sanitizers report. What the frames leave saves a file that
// loads again and passes the same checks. Then the campaign clock moves as a
// script may move it (to any i64: the input's last eight bytes, read as one
// value, and that value's distance in hours past the i32 range), more frames
// run, and the game saves a file that loads again: every save the game
// writes loads.
// Memory stays bounded by the input (every count is checked against the
// bytes left before anything is allocated); the fuzzer's memory limit
// watches that.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/clocks.h"
#include "base/stream.h"
#include "campaign/game.h"
#include "campaign/savegame.h"
#include "campaign_save.h"
#include "fuzz_input.h"
#include "script/registers.h"
#include "support/settings_snapshot.h"

namespace {

// Campaign clocks a script may set (set_campaign_clock takes any i64): the
// input's last eight bytes as one value, and 2^31 + 1000 game hours past it
// (wrapping, as the clock's own arithmetic does).
std::array<int64_t, 2> scriptClocks(const uint8_t* data, size_t size) {
  uint64_t tail = 0;
  for (size_t i = size > 8 ? size - 8 : 0; i < size; ++i) tail = tail << 8 | data[i];
  constexpr uint64_t kPastTheCounts = ((uint64_t{1} << 31) + 1000) * 100000;
  return {static_cast<int64_t>(tail), static_cast<int64_t>(tail + kPastTheCounts)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const SettingsSnapshot settings;
  const std::string path = fuzz::writeInput("savegame.sav", fuzz::asText(data, size));
  BinaryReader reader;
  if (!reader.open(EngineString(path.c_str()))) return 0;
  SaveHeader header;
  header.read(reader);
  if (!reader.isOk() || header.magic != kSavegameMagic || header.version < kOldestSavegameVersion ||
      header.version > kSavegameVersion) {
    return 0;
  }

  Game* const previous = gGame;
  Game game;
  if (fuzz::loadInto(game, reader, header.version)) {
    fuzz::checkGame(game);
    // Round trip: the loaded game saved, that save loaded into a fresh game
    // and saved again. What the load kept must survive a save and a load:
    // the second load succeeds and the two saves are the same bytes.
    Game reloaded;
    fuzz::expectSameBytesAfterLoad(reloaded, fuzz::savedState(), "resaved.sav", "a saved game loads again");

    fuzz::runCampaign(reloaded);
    fuzz::checkGame(reloaded);
    Game afterFrames;
    fuzz::expectSaveLoads(afterFrames, "after_frames.sav",
                          "a game the campaign ran saves a file that loads again");

    for (const int64_t clock : scriptClocks(data, size)) {
      gGameClocks[kCampaignClock] = clock;
      fuzz::runCampaign(afterFrames);
      Game afterClock;
      fuzz::expectSaveLoads(afterClock, "after_clock.sav",
                            "a game whose clock a script moved saves a file that loads again");
      gGame = &afterFrames;
    }
  }
  gGame = previous;
  gGlobalVariables.clear();
  settings.restore();
  return 0;
}
