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
//   --seed S           seeds the process generator
// Options passed to the start-up as the server's command line has them:
//   --load-game        load the savegame of the slot instead of a new game
//   --save-no N        the savegame slot (0-99; the start-up clamps it)
//
// Output, one item a line, in this order:
//   condition: true|false
//   result: V               when the trigger result is not 0
//   result text: 'TEXT'     when the result text is not empty
//   rN=V, gN=V, fpN=V, pN=o(..) s(..) f(..) u(..), sN='TEXT'
//                           (describeScriptState, script/state_dump.h)
//   console: LINE           each line the run wrote on the console
//   log: LINE               each line the run wrote to the engine log
// Control bytes in texts are written as \xNN.
//
// A savegame is tried without the main loop: the block "1 985 0" saves the
// new game into the slot, and a second run with --load-game loads it.
//
// Exit status: 0 when the block ran; 2 for a usage error (the message on
// standard error); 3 when the module, the savegame or the block cannot be
// loaded (a fatal error: its message on standard error).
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
#include "base/stream.h"
#include "core/entry_point.h"
#include "core/operation_families.h"
#include "core/server_app.h"
#include "platform/console_output.h"
#include "platform/process.h"
#include "script/extension_context.h"
#include "script/registers.h"
#include "script/state_dump.h"
#include "script/statement_block.h"
#include "script/text_registers.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kLoadError = 3;

[[noreturn]] void usageError(const std::string& message) {
  std::fprintf(stderr, "optest: %s\n", message.c_str());
  std::fprintf(stderr, "usage: optest [--reg N=V] [--sreg N=TEXT|N=@file] [--fp N=V] "
                       "[--pos N=x,y,z[,...]] [--seed S] [--load-game] [--save-no N] "
                       "<server folder> <module> <block|->\n");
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
  // Added to the start-up's command line.
  std::string startOptions;
};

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

void collectLog(std::string_view message) {
  std::stringstream in{std::string(message)};
  for (std::string line; std::getline(in, line);) gLogLines.push_back(line);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Presets presets;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--load-game") {
      presets.startOptions += " --load-game";
      continue;
    }
    const bool takesValue = arg == "--reg" || arg == "--sreg" || arg == "--fp" || arg == "--pos" ||
                            arg == "--seed" || arg == "--save-no";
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
    } else if (arg == "--seed") {
      int64_t seed = 0;
      if (!parseInt64(value, seed)) usageError("--seed needs a number: " + value);
      presets.seeded = true;
      presets.seed = static_cast<uint32_t>(seed);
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
  startServer(EngineString(("--module " + module + presets.startOptions).c_str()));
  gServerApp.loadModuleAndGame();

  // The block, read as the module loaders read statement blocks.
  gBlockFile = std::filesystem::temp_directory_path() /
               ("optest_block_" + std::to_string(std::random_device{}()) + ".txt");
  const std::filesystem::path& blockFile = gBlockFile;
  std::ofstream(blockFile) << blockText << '\n';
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
  block.name.assign("optest");

  for (const auto& [n, v] : presets.registers) gRegisters[n] = v;
  for (const auto& [n, text] : presets.strings) {
    gStringRegisters[n].assignBytes(text.data(), static_cast<int32_t>(text.size()));
  }
  for (const auto& [n, v] : presets.floats) gExtensionContext.floatRegisters[n] = v;
  for (const auto& [n, p] : presets.positions) gPositionRegisters[n] = p;
  if (presets.seeded) platform::cSrand(presets.seed);

  deliverPendingLogWrites();
  setLogWriteCallback(collectLog);
  setConsoleSink([](std::string_view text) { gConsoleText.append(text); });
  const bool condition = block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
  deliverPendingLogWrites();
  setConsoleSink({});
  setLogWriteCallback(nullptr);

  std::printf("condition: %s\n", condition ? "true" : "false");
  if (gTriggerResult != 0) std::printf("result: %lld\n", static_cast<long long>(gTriggerResult));
  if (!gTriggerResultString.empty()) {
    std::printf("result text: '%s'\n", escapeControlBytes(gTriggerResultString.view()).c_str());
  }
  for (const std::string& line : describeScriptState()) std::printf("%s\n", line.c_str());
  for (const std::string& line : lines(gConsoleText)) {
    std::printf("console: %s\n", escapeControlBytes(line).c_str());
  }
  for (const std::string& line : gLogLines) std::printf("log: %s\n", escapeControlBytes(line).c_str());
  std::fflush(stdout);
  // The module and the game stay loaded to the end: the process ends here
  // without the server's shutdown (nothing of it is needed, and the log is
  // not archived).
  gLog.close();
  std::_Exit(0);
}
