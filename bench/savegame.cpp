// The savegame on the main thread: saveGame (header and game state through
// the checksum writer, the read-back sum, the flush to the disk, backup link
// and rename) and loadGameState, on a game of 1,000 and 2,000 parties with
// 2,000 map tracks, in a temporary savegame folder. Each is compared with
// plain stdio on the same number of bytes in the same run:
//   save ratio: saveGame / (fwrite the bytes, fclose, fread them back)
//   load ratio: loadGameState from the file / (fread the bytes)
// both aimed at 3 or less, and the growth ratios t(2000) / (2 x t(1000))
// (aim 1.2: cost grows with the parties). The table shows MB/s of each.
//
// The save's two flushes to the disk (the new file, then its folder) still
// run, with the timing paused around them: they get a line of their own,
//   save fsync time: <us> us a save (1,000 parties)
// since what they cost is the disk's, not the save's.
//
// The load runs into the same game again and again, so the party pool's
// pages exist after the first run: the figure is the reading, not the first
// allocation of the pages a fresh server makes once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/clocks.h"
#include "base/paths.h"
#include "base/stream.h"
#include "campaign/game.h"
#include "campaign/savegame.h"
#include "module/item_kind.h"
#include "module/party_template.h"
#include "platform/console_output.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "script/hook_scripts.h"
#include "times_reporter.h"

namespace {

constexpr int kTracks = 2000;

// The per-user folders in a temporary folder of the program's own.
struct TempHome {
  TempHome() {
    path = (std::filesystem::temp_directory_path() / ("tolvark-bench-save-" + std::to_string(std::random_device{}()))).string();
    std::filesystem::create_directories(path);
    ::setenv("HOME", path.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (path + "/data").c_str(), 1);
    gModuleName.assignCString("Heartland");
  }
  ~TempHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

void addModuleRecords(Game& g) {
  g.troops.resize(12);
  for (int32_t t = 0; t < 12; t += 4) g.troops[static_cast<size_t>(t)].flags = 0x10;
  g.factions.resize(8);
  for (Faction& f : g.factions) f.relations.assign(8, 0.0f);
  g.quests.resize(20);
  g.infoPages.resize(4);
  g.scenes.resize(30);
  gPartyTemplates.resize(20);
  gItemKinds.resize(200);
}

std::unique_ptr<Game> campaignOf(int parties) {
  auto game = std::make_unique<Game>();
  gGame = game.get();
  addModuleRecords(*game);
  game->saveSlot = 0;
  gGameClocks[kCampaignClock] = 600000;
  for (int k = 0; k < parties; ++k) {
    const int32_t id = game->parties.allocate();
    Party& p = *game->party(id);
    p.reset();
    p.name.assignCString("Travelling band");
    p.faction = k % 8;
    p.position = {static_cast<float>(k % 100), static_cast<float>(k / 100), 0.0f, 0.0f};
    p.addTroops(1 + k % 3, 10, 0, 0, true);
    p.addTroops(5 + k % 3, 4, 0, 1, true);
  }
  for (int k = 0; k < kTracks; ++k) {
    game->mapTracks.push_back(MapTrack{{static_cast<float>(k), 1.0f, 0.0f, 0.0f}, 0.5f, 0, 0x105u, gIdentityFrame},
                              gGameClocks[kCampaignClock]);
  }
  return game;
}

std::string slotFile() { return platform::toNativePath(savegameFileName(0).str()); }

int64_t fileSize(const std::string& path) { return static_cast<int64_t>(std::filesystem::file_size(path)); }

// The running save's benchmark state, whose timing the flushes pause, and
// the seconds they took.
benchmark::State* gSyncPaused = nullptr;
double gSyncSeconds = 0.0;
double gSyncMicrosPerSave1000 = 0.0;

bool pausedSync(bool (*sync)(std::string_view), std::string_view path) {
  gSyncPaused->PauseTiming();
  const auto start = std::chrono::steady_clock::now();
  const bool ok = sync(path);
  gSyncSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  gSyncPaused->ResumeTiming();
  return ok;
}
bool pausedFileSync(std::string_view path) { return pausedSync(&platform::syncFile, path); }
bool pausedFolderSync(std::string_view path) { return pausedSync(&platform::syncParentFolder, path); }

void BM_Save(benchmark::State& state) {
  auto game = campaignOf(static_cast<int>(state.range(0)));
  const SaveDiskSync kept = gSaveDiskSync;
  gSaveDiskSync = {&pausedFileSync, &pausedFolderSync};
  gSyncPaused = &state;
  gSyncSeconds = 0.0;
  for (auto _ : state) {
    if (!saveGame()) state.SkipWithError("the save failed");
  }
  const double syncMicros = gSyncSeconds * 1e6 / static_cast<double>(state.iterations());
  state.counters["fsync_us"] = syncMicros;
  if (state.range(0) == 1000) gSyncMicrosPerSave1000 = syncMicros;
  gSaveDiskSync = kept;
  gSyncPaused = nullptr;
  state.SetBytesProcessed(state.iterations() * fileSize(slotFile()));
  gGame = nullptr;
}
BENCHMARK(BM_Save)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The same number of bytes as the save writes: fwrite, fclose, fread back.
void BM_PlainWriteRead(benchmark::State& state) {
  auto game = campaignOf(static_cast<int>(state.range(0)));
  saveGame();
  const std::string bytes(static_cast<size_t>(fileSize(slotFile())), 'x');
  const std::string path = slotFile() + ".plain";
  std::string back(bytes.size(), '\0');
  for (auto _ : state) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    const size_t n = std::fread(back.data(), 1, back.size(), in);
    std::fclose(in);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  gGame = nullptr;
}
BENCHMARK(BM_PlainWriteRead)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_Load(benchmark::State& state) {
  auto saved = campaignOf(static_cast<int>(state.range(0)));
  saveGame();
  Game game;
  addModuleRecords(game);
  gGame = &game;
  const EngineString path = savegameFileName(0);
  for (auto _ : state) {
    BinaryReader reader;
    reader.open(path);
    SaveHeader header;
    header.read(reader);
    gLoadedSaveVersion = header.version;
    loadGameState(reader);
  }
  state.SetBytesProcessed(state.iterations() * fileSize(slotFile()));
  gGame = nullptr;
}
BENCHMARK(BM_Load)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_PlainRead(benchmark::State& state) {
  auto game = campaignOf(static_cast<int>(state.range(0)));
  saveGame();
  const std::string path = slotFile();
  std::string back(static_cast<size_t>(fileSize(path)), '\0');
  for (auto _ : state) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    const size_t n = std::fread(back.data(), 1, back.size(), in);
    std::fclose(in);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(back.size()));
  gGame = nullptr;
}
BENCHMARK(BM_PlainRead)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  TempHome home;
  setConsoleSink([](std::string_view) {});
  for (int32_t& hook : gHookScripts) hook = -1;
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  bench_support::printRatio("save ratio", reporter.ratio("BM_Save/1000", "BM_PlainWriteRead/1000"), 3);
  std::printf("save fsync time: %.1f us a save (1,000 parties)\n", gSyncMicrosPerSave1000);
  bench_support::printRatio("load ratio", reporter.ratio("BM_Load/1000", "BM_PlainRead/1000"), 3);
  bench_support::printGrowthRatio("save t(2000) / (2 x t(1000))",
                                  reporter.ratio("BM_Save/2000", "BM_Save/1000") / 2.0, 1.2);
  bench_support::printGrowthRatio("load t(2000) / (2 x t(1000))",
                                  reporter.ratio("BM_Load/2000", "BM_Load/1000") / 2.0, 1.2);
  return 0;
}
