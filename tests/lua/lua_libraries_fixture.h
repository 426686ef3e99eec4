// The game API fixture with the host started, the module libraries lsqlite3
// (as sqlite3) and lanes loaded, and all(...) joining values by blanks.
#pragma once

#include "game_api_fixture.h"

class LuaLibrariesTest : public GameApiTest {
 protected:
  void SetUp() override {
    GameApiTest::SetUp();
    startWithLibraries();
  }

  static void startWithLibraries() {
    gLuaHost.init();
    gLuaHost.runChunk(
        "function all(...) local t = {} for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end "
        "return table.concat(t, ' ') end\n"
        "sqlite3 = require('lsqlite3')\n"
        "lanes = require('lanes').configure()\n",
        "=fixture");
  }
};
