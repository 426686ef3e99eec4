// The construction order of the program's long-lived static objects. They
// are built before main in this order and destroyed after it in the reverse
// order, so that the loggers and the configuration texts outlive the
// objects built after them.
//
//   EngineString gSomething TOLVARK_INIT_ORDER(kInitServerApp);
//
// Objects without an order are built after all ordered ones. List an object
// here only once it exists.
#pragma once

enum InitOrder : int {
  // The two loggers and the fatal error text: built first and destroyed
  // last, so that every other object may log while it is built or destroyed.
  kInitLog = 1,
  // The text settings that base defines (base/base_settings.h).
  kInitConfigStrings = 2,
  // The running module's name and folder (base/paths.h).
  kInitModulePaths = 3,
  kInitResourceManager = 4,
  kInitServerApp = 5,
  kInitLanguageStrings = 6,
  // The extension context, the registers and the global variables.
  kInitExtensionContext = 7,
  kInitScripts = 8,
  kInitNetServer = 9,
  kInitNetworkManager = 10,
  // The Lua folder: the sandbox's paths, which the host's close at exit
  // still takes (a database a script left open removes its WAL file
  // through them).
  kInitLuaFolder = 11,
  kInitLuaHost = 12,
  kInitScriptProfiler = 13,
};

// GCC and Clang run constructors of a lower priority first; 101 and up are
// free for programs.
#define TOLVARK_INIT_ORDER(order) __attribute__((init_priority(1000 + (order))))
