// The construction order of the program's long-lived static objects. They
// are built before main in this order and destroyed after it in the reverse
// order, so that the loggers, the configuration and the task pool outlive the
// objects built after them.
//
//   EngineString gSomething TOLVARK_INIT_ORDER(kInitModuleName);
//
// Objects without an order are built after all ordered ones.
#pragma once

enum InitOrder : int {
  kInitRandomEngine = 1,
  kInitConfigStrings = 2,
  kInitEngineConfig = 3,
  kInitIdentityFrame = 4,
  kInitSystemInfo = 5,
  kInitTaskPool = 6,
  kInitLog = 7,
  kInitServerLog = 8,
  kInitFatalErrorText = 9,
  kInitGameVariables = 10,
  kInitResourceManager = 11,
  kInitPhysicsManager = 12,
  kInitModulePath = 13,
  kInitModuleName = 14,
  kInitServerApp = 15,
  kInitLanguageStrings = 16,
  kInitExtensionContext = 17,
  kInitSoundTables = 18,
  kInitMusicTracks = 19,
  kInitEncounterState = 20,
  kInitItemModifiers = 21,
  kInitGroundSpecs = 22,
  kInitSkills = 23,
  kInitSkins = 24,
  kInitScripts = 25,
  kInitActions = 26,
  kInitSkeletonBodies = 27,
  kInitStringFallbacks = 28,
  kInitTerrainGenerator = 29,
  kInitDialogState = 30,
  kInitNetServer = 31,
  kInitNetworkManager = 32,
  kInitUrlResponses = 33,
  kInitLuaHost = 34,
  kInitScriptProfiler = 35,
  kInitLuaApiTables = 36,
};

// GCC and Clang run constructors of a lower priority first; 101 and up are
// free for programs.
#define TOLVARK_INIT_ORDER(order) __attribute__((init_priority(1000 + (order))))
