// The extension layer's context object (gExtensionContext): the script state
// that is not an integer register, and the tools the extension operations
// share.
//
// The integer registers, global variables, trigger parameters, trigger
// result and multiplier, and the string and position registers, are globals
// of their own (script/registers.h, script/text_registers.h); the context's
// new-game reset covers them too. The network message buffers are bit
// streams of the network layer and live there (net/network_buffers.h). The
// ban-list writer, name overrides and the map list belong to the operations
// that use them and are not here yet.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/engine_string.h"
#include "base/game_timer.h"
#include "script/handle_table.h"

class ExpressionParser;
class ScriptArray;
class ScriptDictionary;
struct Position;

inline constexpr int32_t kFloatRegisterCount = 128;
inline constexpr int32_t kScriptTimerCount = 128;
inline constexpr int32_t kScriptResultCount = 16;

class ExtensionContext {
 public:
  ExtensionContext();
  ~ExtensionContext();
  ExtensionContext(const ExtensionContext&) = delete;
  ExtensionContext& operator=(const ExtensionContext&) = delete;

  // The one new-game reset of the script state: music requests -1, 0, -1;
  // trigger parameters -100000; global variables emptied; trigger result 0;
  // multiplier 100; the module download address copied again from
  // sModuleDownloadUrl. Registers of every kind, float registers, timers,
  // dictionaries and arrays survive from game to game.
  void resetForNewGame();

  // Evaluates an expression over the float and position registers. Returns
  // the parser's message when it fails, else none.
  std::optional<std::string> evaluateExpression(std::string_view text, double* result = nullptr);

  // The voice-chat overlay's shared-memory link. This server has no overlay
  // to talk to: both do nothing.
  void mumbleLinkOpen() {}
  void mumbleLinkUpdate(const Position&) {}

  // "Quellmark Tolvark YOT2"; never changed after construction.
  EngineString title;
  // The maker's endpoints: the master server's base address and host, and
  // the module download page. Placeholders until a master server exists.
  EngineString masterServerBaseUrl;
  EngineString masterServerHost;
  EngineString moduleDownloadPageUrl;
  // A copy of sModuleDownloadUrl, taken at construction and each new game.
  EngineString moduleDownloadUrl;

  // The music requests of the track operations: the requested track, its
  // play mode and the second track.
  int32_t musicTrack = -1;
  int32_t musicPlayMode = 0;
  int32_t musicSecondTrack = -1;

  // Mask n = 2 to the power n, minus 1, for n = 0 to 32.
  uint32_t bitMasks[33] = {};

  // The script timers, on clock 0, stamped at construction.
  GameTimer scriptTimers[kScriptTimerCount];
  // The result values a script leaves for the extension operations' callers,
  // and how many of them it set.
  int64_t scriptResults[kScriptResultCount] = {};
  int32_t scriptResultCount = 0;

  float floatRegisters[kFloatRegisterCount] = {};

  // Script dictionaries and arrays, by handle. The table holds them; they
  // are created and freed by the dictionary and array operations, and those
  // left at the end go with the context.
  HandleTable handles;
  int32_t dictionaryTag = HandleTable::kNoTag;
  int32_t arrayTag = HandleTable::kNoTag;

  // The object under the handle, or null when it names none of that kind.
  ScriptDictionary* dictionary(int32_t handle) const;
  ScriptArray* array(int32_t handle) const;
  // Frees every dictionary and array and empties the handle table (for
  // tests and restarts; a new game keeps them).
  void freeScriptObjects();

 private:
  // Made on the first evaluation (muParser is not built during static
  // construction).
  std::unique_ptr<ExpressionParser> parser_;
};

extern ExtensionContext gExtensionContext;
