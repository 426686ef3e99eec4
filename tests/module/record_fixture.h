// Helpers for the record reader tests: a module folder whose files the test
// writes, the engine log captured to a file, and loaders run with fatal
// errors turned into a returned text instead of the end of the process.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "base/log.h"
#include "module/module_fixture.h"
#include "module/records.h"
#include "scene/resource_fixture.h"
#include "scene/skeleton.h"

namespace record_test {

struct FatalThrown {};

// Runs the loader; returns "" when it returned, else the fatal error's text
// ("ERROR: ...").
inline std::string fatalTextOf(const std::function<void()>& load) {
  setFatalErrorHook([](const EngineString&) { throw FatalThrown{}; });
  std::string text;
  try {
    load();
  } catch (const FatalThrown&) {
    text = gFatalErrorText.str();
  }
  setFatalErrorHook(nullptr);
  return text;
}

// Registers the bodies of a resource description in the global manager.
inline void registerBodies(const std::string& description) {
  EXPECT_EQ(parseBytes(describedBytes(description), gResourceManager), "");
}

// Registers an empty skeleton model of the name, once, for records that
// name their skeleton (horse item kinds, skins).
inline void registerSkeleton(const char* name) {
  if (gResourceManager.findSkeletonModel(EngineString(name)) != nullptr) return;
  auto model = std::make_unique<SkeletonModel>();
  model->name = name;
  gResourceManager.registerResource(std::move(model), EngineString("test.brf"));
}

// Empties the module's tables and the resources when the test ends.
class RecordTest : public ::testing::Test {
 protected:
  ~RecordTest() override {
    resetModuleData();
    gResourceManager.destroyAll();
  }

  ModuleFolder module_;
  CapturedLog log_;
};

}  // namespace record_test
