// The server folder's resource files as a user meets them: the core
// resources and the demo module's resource lines load at start-up, a
// missing core file stops the start, and a file written with the resource
// writer and named by a load_mod_resource line is read.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/server_process.h"

namespace fs = std::filesystem;

namespace {

using ServerResources = ServerFolderTest;

TEST_F(ServerResources, TheDemoModuleLoadsItsCoreAndModuleResources) {
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Input: ")) << output_;
  EXPECT_NE(output_.find("Ready!"), std::string::npos);
  EXPECT_EQ(WEXITSTATUS(stopWith(SIGTERM)), 0);
  const std::string log = readFile(root_ + "/zvk_log.txt");
  for (const char* line : {"Loading core resources...", "Loading module resource heartland_props",
                           "Loading module resource heartland_flora", "Loading module resource heartland_skeletons",
                           "Loading module resource heartland_animations"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(log.find("Unable to load resource file"), std::string::npos) << log;
  EXPECT_EQ(log.find("Duplicate"), std::string::npos) << log;
}

TEST_F(ServerResources, AMissingCoreFileStopsTheStart) {
  fs::remove(root_ + "/CommonRes/core_textures.brf");
  start({"--module", "Heartland"});
  const int status = waitForExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_NE(WEXITSTATUS(status), 0);
  const std::string log = readFile(root_ + "/zvk_log.txt");
  EXPECT_NE(log.find("WARNING: Unable to load resource file core_textures"), std::string::npos) << log;
  EXPECT_NE((log + output_).find("Failed to load core resource core_textures"), std::string::npos)
      << log << output_;
  EXPECT_EQ(output_.find("Ready!"), std::string::npos);
}

TEST_F(ServerResources, AFileWrittenWithTheToolLoadsFromAModuleLine) {
  const fs::path tool = fs::path(TOLVARK_BINARY_DIR) / "tools" / "resource_writer";
  ASSERT_TRUE(fs::exists(tool));
  const std::string description = dir_.path() + "/extra.txt";
  // Its second body repeats a demo body: the duplicate warning shows that
  // the file was read after the demo's own.
  writeFile(description, "body bo_extra_post capsule 0.1 0 0 0 0 0 2 0\nbody bo_barrel sphere 1 0 0 0 0\n");
  const std::string output = root_ + "/Modules/Heartland/Resource/extra_props.brf";
  const std::string command = "'" + tool.string() + "' '" + description + "' '" + output + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ofstream(root_ + "/Modules/Heartland/module.ini", std::ios::app) << "load_mod_resource = extra_props\n";

  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Input: ")) << output_;
  EXPECT_EQ(WEXITSTATUS(stopWith(SIGTERM)), 0);
  const std::string log = readFile(root_ + "/zvk_log.txt");
  EXPECT_NE(log.find("Loading module resource extra_props"), std::string::npos) << log;
  EXPECT_NE(log.find("WARNING: Duplicate body bo_barrel in file Modules\\Heartland\\Resource\\extra_props.brf"),
            std::string::npos)
      << log;
}

}  // namespace
