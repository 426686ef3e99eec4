/*
 * Checks angle wrapping, terrain classification, savegame paths and XML text elements by comparing
 * results with fixed values; the savegame case first sets the environment and the global module
 * name its path depends on.
 */
#include "core/shared_helpers.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/paths.h"
#include "support/temp_dir.h"

namespace {

TEST(SharedHelpers, WrapAngleTwoPi) {
  // One turn is taken off or added: 7 - 6.2831853 = 0.7168147.
  EXPECT_NEAR(wrapAngleTwoPi(7.0f), 0.7168147f, 1e-5f);
  EXPECT_NEAR(wrapAngleTwoPi(-1.0f), 5.2831855f, 1e-5f);
  // A full turn either way gives 2π rather than 0, while 0 stays 0.
  EXPECT_EQ(wrapAngleTwoPi(6.2831855f), 6.2831855f);
  EXPECT_EQ(wrapAngleTwoPi(-6.2831855f), 6.2831855f);
  EXPECT_EQ(wrapAngleTwoPi(0.0f), 0.0f);
  EXPECT_EQ(wrapAngleTwoPi(3.0f), 3.0f);
}

TEST(SharedHelpers, LandTerrainKinds) {
  for (int32_t kind : {2, 3, 4, 5, 6, 7, 10, 14}) EXPECT_TRUE(isLandTerrainKind(kind)) << kind;
  for (int32_t kind : {0, 1, 8, 9, 15, 23}) EXPECT_FALSE(isLandTerrainKind(kind)) << kind;
}

TEST(SharedHelpers, SavegameFileNameUsesTheModuleSavegameFolder) {
  TempDir dir;
  ::setenv("HOME", dir.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir.path() + "/data").c_str(), 1);
  gModuleName.assignCString("Heartland");
  const std::string tail = "Quellmark Tolvark YOT2\\Heartland\\Savegames\\";
  // Slots are padded to two digits, so 7 gives sg07.sav.
  for (auto [slot, name] : {std::pair{7, "sg07.sav"}, {42, "sg42.sav"}, {0, "sg00.sav"}}) {
    const std::string path = savegameFileName(slot).str();
    EXPECT_TRUE(path.ends_with(tail + name)) << path;
  }
  // The test never makes this folder, so savegameFileName must have created it.
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() +
                                            "/data/Quellmark Tolvark YOT2/Heartland/Savegames"));
}

TEST(SharedHelpers, AddXmlTextElement) {
  tinyxml2::XMLDocument document;
  tinyxml2::XMLElement* root = document.NewElement("ServerStats");
  document.InsertEndChild(root);
  addXmlTextElement(root, EngineString("Name"), EngineString("Heart & land"));
  // Empty text still gets its own node, which makes the printer write an opening and closing tag
  // instead of a self-closing one.
  tinyxml2::XMLText* empty = addXmlTextElement(root, EngineString("Empty"), EngineString(""));
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty->Value(), "");
  EXPECT_STREQ(root->LastChild()->Value(), "Empty");
  // Compact mode leaves out line breaks and indentation.
  tinyxml2::XMLPrinter printer(nullptr, true);
  document.Print(&printer);
  EXPECT_EQ(std::string(printer.CStr()),
            "<ServerStats><Name>Heart &amp; land</Name><Empty></Empty></ServerStats>");
}

}  // namespace
