#include "settings/config_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/logger.h"
#include "platform/console_output.h"
#include "settings/config.h"
#include "settings/config_catalogue.h"
#include "settings/ini_document.h"
#include "support/file_bytes.h"
#include "support/settings_snapshot.h"
#include "support/temp_dir.h"

namespace {

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Every setting as it was before any test changed one, so that each test
// starts from the built-in defaults as a fresh process would.
void restoreDefaults() {
  static const SettingsSnapshot snapshot;
  snapshot.restore();
  gNumGroups = 251;
  gNumReplicatedAgentFields = 28;
  gEngineConfig.clear();
}

class ConfigStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    restoreDefaults();
    std::filesystem::create_directories(dir.path() + "/user/Heartland");
    std::filesystem::create_directories(dir.path() + "/Modules/Heartland");
    files.engineConfigPath = (dir.path() + "/user/zvk_config.ini").c_str();
    files.engineTemplatePath = (dir.path() + "/zvk_config_template.ini").c_str();
    files.moduleConfigPath = (dir.path() + "/user/Heartland/module_config.ini").c_str();
    files.moduleTemplatePath =
        (dir.path() + "/Modules/Heartland/module_config_template.ini").c_str();
  }
  void TearDown() override { restoreDefaults(); }

  // A new process: defaults again, an empty document, then the set-up.
  void start() {
    restoreDefaults();
    setupEngineConfig(files);
  }

  std::string engineFile() const { return files.engineConfigPath.str(); }
  std::string moduleFile() const { return files.moduleConfigPath.str(); }
  std::string moduleTemplate() const { return files.moduleTemplatePath.str(); }

  // The "key=value" line of a key in the engine file, or "".
  std::string engineLine(const std::string& key) const {
    std::string text = readFile(engineFile());
    size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return "";
    size_t end = text.find("\r\n", at + 1);
    return text.substr(at + 1, end - at - 1);
  }

  TempDir dir;
  ConfigFiles files;
};

TEST_F(ConfigStoreTest, FirstStartWritesEveryKeySortedAndIsStable) {
  start();
  const std::string text = readFile(engineFile());

  // Every line ends in CR LF; split into lines.
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "line without CR LF at " << pos;
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  ASSERT_EQ(text.find('\n'), text.find("\r\n") + 1);

  std::vector<std::string> sections;
  std::set<std::string> keys;
  std::string previousKey;
  for (const std::string& line : lines) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.find('\r'), std::string::npos);
    if (line.front() == '[') {
      ASSERT_EQ(line.back(), ']');
      std::string name = line.substr(1, line.size() - 2);
      if (!sections.empty()) {
        ASSERT_LT(std::strcmp(sections.back().c_str(), name.c_str()), 0) << line;
      }
      sections.push_back(name);
      previousKey.clear();
      continue;
    }
    std::string key = line.substr(0, line.find('='));
    ASSERT_LT(std::strcmp(previousKey.c_str(), key.c_str()), 0) << key;
    previousKey = key;
    keys.insert("[" + sections.back() + "]" + key);
  }
  EXPECT_EQ(sections.size(), 28u);
  EXPECT_EQ(keys.size(), 528u);
  for (const SettingSection* section : settingCatalogue()) {
    for (const SettingEntry& e : section->entries) {
      EXPECT_TRUE(keys.count("[" + std::string(section->name) + "]" + e.key)) << e.key;
    }
  }

  // The defaults in their text forms.
  EXPECT_EQ(engineLine("iServerPort"), "iServerPort=7240");
  EXPECT_EQ(engineLine("fBattleSize"), "fBattleSize=0.342200");
  EXPECT_EQ(engineLine("bLogChat"), "bLogChat=true");
  EXPECT_EQ(engineLine("uBannerOutlineColorEnemy"), "uBannerOutlineColorEnemy=0xff0000");
  EXPECT_EQ(engineLine("sRCONServerPassword"), "sRCONServerPassword=plinzo");
  EXPECT_EQ(engineLine("sStoragePath"), "sStoragePath=");
  EXPECT_EQ(engineLine("sMasterServerUrl"), "sMasterServerUrl=https://master.tolvark.invalid/");
  EXPECT_EQ(engineLine("cLogSeparatorChar"), "cLogSeparatorChar=,");
  EXPECT_EQ(engineLine("vConsoleWindowPosition"), "vConsoleWindowPosition=-1,-1");
  EXPECT_EQ(engineLine("vStickItemToLeftHandOffset"),
            "vStickItemToLeftHandOffset=0.000000,-0.370000,-0.040000");
  EXPECT_EQ(gNumGroups, 251);
  EXPECT_EQ(gNumReplicatedAgentFields, 28);

  // No module template: no module file. No --config-path: nothing else.
  EXPECT_FALSE(exists(moduleFile()));

  // A second start, and a start in the same process, change nothing.
  start();
  EXPECT_EQ(readFile(engineFile()), text);
  setupEngineConfig(files);
  EXPECT_EQ(readFile(engineFile()), text);
}

TEST_F(ConfigStoreTest, ValuesAreClampedWhenRead) {
  struct Case {
    const char* section;
    const char* line;
    const char* writtenBack;  // the engine file's line after the start
  };
  const Case cases[] = {
      {"Battle", "iMaxNumCorpses=5000", "iMaxNumCorpses=2000"},
      {"Battle", "iBloodStains=-5", "iBloodStains=0"},
      {"Battle", "iCombatSpeed=9", "iCombatSpeed=4"},
      {"Battle", "iLanceControl=3", "iLanceControl=2"},
      {"Battle", "fBattleSize=12", "fBattleSize=10.000000"},
      {"Battle", "fBattleSize=-1", "fBattleSize=0.000000"},
      {"Battle", "fFirstPersonFieldOfView=30", "fFirstPersonFieldOfView=55.000000"},
      {"Battle", "fDamageToSelf=0.05", "fDamageToSelf=0.100000"},
      {"Battle", "fMeleeDamageSpeedPower=3", "fMeleeDamageSpeedPower=2.000000"},
      {"BattleAi", "iReduceBattleAi=5", "iReduceBattleAi=2"},
      {"CampaignAi", "iReduceCampaignAi=-1", "iReduceCampaignAi=0"},
      {"Graphics", "iShaderQuality=7", "iShaderQuality=3"},
      {"Graphics", "iAnisotropicFiltering=3", "iAnisotropicFiltering=2"},
      {"Graphics", "iAnisotropicFiltering=6", "iAnisotropicFiltering=4"},
      {"Graphics", "iAnisotropicFiltering=-2147483648", "iAnisotropicFiltering=0"},
      {"Graphics", "iAnisotropicFiltering=2147483647", "iAnisotropicFiltering=16"},
      {"Reflections", "iReflectionsTextureSize=3000", "iReflectionsTextureSize=2048"},
      {"Reflections", "iReflectionsTextureSize=1", "iReflectionsTextureSize=128"},
      {"Network", "iNumPlayersLimit=1", "iNumPlayersLimit=2"},
      {"Network", "iMultiplayerEventForAnnounce=500", "iMultiplayerEventForAnnounce=127"},
      // Values in range stay as they are.
      {"Battle", "iMaxNumCorpses=1234", "iMaxNumCorpses=1234"},
      {"Graphics", "iAnisotropicFiltering=8", "iAnisotropicFiltering=8"},
  };
  for (const Case& c : cases) {
    writeFile(engineFile(), "[" + std::string(c.section) + "]\r\n" + c.line + "\r\n");
    start();
    std::string key(c.line, std::strchr(c.line, '='));
    EXPECT_EQ(engineLine(key), c.writtenBack) << c.line;
  }
}

TEST_F(ConfigStoreTest, PlayerLimitDrivesTheGroupCount) {
  writeFile(engineFile(), "[Network]\niNumPlayersLimit=1\n");
  start();
  EXPECT_EQ(iNumPlayersLimit, 2);
  EXPECT_EQ(gNumGroups, 3);

  writeFile(engineFile(), "[Network]\niNumPlayersLimit=5000\n");
  start();
  EXPECT_EQ(iNumPlayersLimit, 1000);
  EXPECT_EQ(gNumGroups, 1001);

  writeFile(engineFile(), "[Battle]\nbCanCrouch=true\n");
  start();
  EXPECT_EQ(gNumReplicatedAgentFields, 29);
}

TEST_F(ConfigStoreTest, BadInputIsReadAsTheGettersMakeIt) {
  const std::string huge(1 << 20, '9');
  writeFile(engineFile(),
             "\xEF\xBB\xBF[Battle]\n"
             "iMaxNumRagdolls=" + huge + "\n"                  // saturates, then clamps
             "iMaxNumCorpses 1234\n"                           // no '=': ignored
             "fBloodMultiplier=\n"                             // empty: 0, not the default
             "bBlood=\n"                                       // empty: false
             "fBattleSize=1.5x\n"                              // trailing garbage
             "fDamageToSelf=nan\n"                             // NaN passes the range
             "[General\n"                                      // broken header: ignored
             "iMaxFrameRate=60fps\n"                           // still in [Battle]
             "[General]\n"
             "iMaxFrameRate=60fps\n"
             "[DedicatedServer]\n"
             "cLogSeparatorChar=\n"
             "[Log]\n"
             "sLogPath=\n"
             "[Network]\n"
             "iServerPort=abc\n");
  start();
  EXPECT_EQ(iMaxNumRagdolls, 100);
  EXPECT_EQ(iMaxNumCorpses, 50);
  EXPECT_EQ(fBloodMultiplier, 0.0f);
  EXPECT_FALSE(bBlood);
  EXPECT_EQ(fBattleSize, 1.5f);
  EXPECT_TRUE(std::isnan(fDamageToSelf));
  EXPECT_EQ(iMaxFrameRate, 60);
  EXPECT_EQ(cLogSeparatorChar, '\0');
  EXPECT_TRUE(sLogPath.empty());
  // No number at all: the setting keeps its value (and says so).
  EXPECT_EQ(iServerPort, 7240);

  EXPECT_EQ(engineLine("iMaxNumRagdolls"), "iMaxNumRagdolls=100");
  EXPECT_EQ(engineLine("iMaxNumCorpses"), "iMaxNumCorpses=50");
  EXPECT_EQ(engineLine("bBlood"), "bBlood=false");
  EXPECT_EQ(engineLine("cLogSeparatorChar"), "cLogSeparatorChar=");
  EXPECT_EQ(engineLine("iServerPort"), "iServerPort=7240");
  // The key under the broken header stayed in [Battle], as a key of its own.
  IniDocument written(files.engineConfigPath);
  ASSERT_NE(written.find("Battle", "iMaxFrameRate"), nullptr);
  EXPECT_EQ(written.find("Battle", "iMaxFrameRate")->text, "60fps");
  EXPECT_EQ(written.find("General", "iMaxFrameRate")->text, "60");

  // A second start reads back what was written.
  std::string text = readFile(engineFile());
  start();
  EXPECT_EQ(readFile(engineFile()), text);
}

TEST_F(ConfigStoreTest, UnknownKeysSurviveAndCommentsFollowTheMarkerRule) {
  writeFile(engineFile(),
             "; my settings\n"
             "[Battle]\n"
             "myOwnKey=kept\n"
             "iMaxNumRagdolls=20 ; note # note // note\n"
             "iMaxNumCorpses=30 ; note # note\n"
             "\n"
             "[Custom]\n"
             "x=y\n"
             "[General]\n"
             "sModuleDownloadUrl=https://example.org/a;b\n");
  start();
  EXPECT_EQ(iMaxNumRagdolls, 20);
  EXPECT_EQ(iMaxNumCorpses, 30);  // "30 ; note # note" reads as 30 by strtol
  EXPECT_EQ(sModuleDownloadUrl, "https://example.org/a;b");

  std::string text = readFile(engineFile());
  EXPECT_NE(text.find("[Battle]\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nmyOwnKey=kept\r\n"), std::string::npos);
  EXPECT_NE(text.find("[Custom]\r\nx=y\r\n"), std::string::npos);
  EXPECT_EQ(text.find("my settings"), std::string::npos);
  EXPECT_EQ(engineLine("iMaxNumRagdolls"), "iMaxNumRagdolls=20");
  EXPECT_EQ(engineLine("sModuleDownloadUrl"), "sModuleDownloadUrl=https://example.org/a;b");
}

TEST_F(ConfigStoreTest, UnsignedColoursReadAsHexWithOrWithoutPrefix) {
  for (const char* text : {"ff0000", "0xff0000", "0XFF0000"}) {
    writeFile(engineFile(), std::string("[Battle]\nuBannerOutlineColorEnemy=") + text + "\n");
    start();
    EXPECT_EQ(uBannerOutlineColorEnemy, 0xFF0000u) << text;
    EXPECT_EQ(engineLine("uBannerOutlineColorEnemy"), "uBannerOutlineColorEnemy=0xff0000");
  }
}

TEST_F(ConfigStoreTest, EngineTemplateIsCopiedOnlyWhenTheFileIsMissing) {
  writeFile(files.engineTemplatePath.str(), "[Battle]\niMaxNumCorpses=77\n");
  start();
  EXPECT_EQ(iMaxNumCorpses, 77);
  EXPECT_EQ(engineLine("iMaxNumCorpses"), "iMaxNumCorpses=77");

  writeFile(engineFile(), "[Battle]\niMaxNumCorpses=88\n");
  start();
  EXPECT_EQ(iMaxNumCorpses, 88);
  EXPECT_EQ(readFile(files.engineTemplatePath.str()), "[Battle]\niMaxNumCorpses=77\n");
}

TEST_F(ConfigStoreTest, ModuleTemplateReplacesTheModuleFileAtEveryStart) {
  const std::string tmpl = "[Battle]\r\niMaxNumCorpses=5000\r\n; template note\r\n";
  writeFile(moduleTemplate(), tmpl);
  writeFile(engineFile(), "[Battle]\niMaxNumCorpses=100\n");
  writeFile(moduleFile(), "[Battle]\niMaxNumCorpses=7\nhandEdited=1\n");
  start();
  // The module file is a copy of the template, not written back.
  EXPECT_EQ(readFile(moduleFile()), tmpl);
  // The module file wins in memory (clamped); the engine file keeps its own.
  EXPECT_EQ(iMaxNumCorpses, 2000);
  EXPECT_EQ(engineLine("iMaxNumCorpses"), "iMaxNumCorpses=100");

  // The first-run re-save writes the module file with its own keys only.
  saveEngineConfig(files);
  EXPECT_EQ(readFile(moduleFile()), "[Battle]\r\niMaxNumCorpses=2000\r\n");
  EXPECT_EQ(engineLine("iMaxNumCorpses"), "iMaxNumCorpses=100");

  // The next start copies the template again.
  start();
  EXPECT_EQ(readFile(moduleFile()), tmpl);
}

TEST_F(ConfigStoreTest, ModuleFileIsDeletedWhenTheModuleHasNoTemplate) {
  writeFile(moduleFile(), "[Battle]\niMaxNumCorpses=7\n");
  start();
  EXPECT_FALSE(exists(moduleFile()));
  EXPECT_EQ(iMaxNumCorpses, 50);
  saveEngineConfig(files);
  EXPECT_EQ(readFile(moduleFile()), "");
}

TEST_F(ConfigStoreTest, ConfigPathFileIsReadLastAndWins) {
  std::string extra = dir.path() + "/extra.ini";
  writeFile(engineFile(), "[Battle]\niMaxNumCorpses=100\n");
  writeFile(moduleTemplate(), "[Battle]\niMaxNumCorpses=200\niMaxNumRagdolls=20\n");
  writeFile(extra, "[Battle]\niMaxNumCorpses=300\n[Custom]\nk=v\n");
  files.extraConfigPath = extra.c_str();
  start();
  EXPECT_EQ(iMaxNumCorpses, 300);
  EXPECT_EQ(iMaxNumRagdolls, 20);
  EXPECT_EQ(engineLine("iMaxNumCorpses"), "iMaxNumCorpses=100");
  EXPECT_EQ(readFile(extra), "[Battle]\niMaxNumCorpses=300\n[Custom]\nk=v\n");

  // The re-save gives each file the values it supplied; a key that a later
  // file overrides keeps the earlier file's own text.
  iMaxNumCorpses = 301;
  iMaxNumRagdolls = 21;
  saveEngineConfig(files);
  EXPECT_EQ(readFile(extra), "[Battle]\r\niMaxNumCorpses=301\r\n[Custom]\r\nk=v\r\n");
  EXPECT_EQ(readFile(moduleFile()),
            "[Battle]\r\niMaxNumCorpses=200\r\niMaxNumRagdolls=21\r\n");
  EXPECT_EQ(engineLine("iMaxNumCorpses"), "iMaxNumCorpses=100");
}

TEST_F(ConfigStoreTest, MissingConfigPathFileIsCreatedEmptyOnlyByTheResave) {
  std::string extra = dir.path() + "/missing.ini";
  files.extraConfigPath = extra.c_str();
  start();
  EXPECT_FALSE(exists(extra));
  EXPECT_EQ(iMaxNumCorpses, 50);
  saveEngineConfig(files);
  EXPECT_EQ(readFile(extra), "");
}

// The permission bits of a file, as stat gives them.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<unsigned>(st.st_mode & 07777);
}

// The configuration files the server makes are their owner's only (the
// operator puts the remote console's password there), whatever the
// process's umask lets others read: the engine file copied from its
// template or written from the defaults, the module's copy of its
// template, the module file and the --config-path file a first-run re-save
// makes. A file the operator made keeps the bits the operator gave it
// through every rewrite.
TEST_F(ConfigStoreTest, TheConfigurationFilesTheServerMakesAreTheOwnersOnly) {
  const mode_t umaskBefore = ::umask(022);
  const std::string extra = dir.path() + "/extra.ini";
  struct Case {
    const char* what;
    bool engineTemplate;
    bool moduleTemplate;
  };
  for (const Case& c : {Case{"from the templates", true, true}, Case{"from the defaults", false, false}}) {
    SCOPED_TRACE(c.what);
    for (const std::string& made : {engineFile(), moduleFile(), extra}) std::filesystem::remove(made);
    std::filesystem::remove(files.engineTemplatePath.str());
    std::filesystem::remove(moduleTemplate());
    if (c.engineTemplate) writeFile(files.engineTemplatePath.str(), "[Battle]\niMaxNumCorpses=77\n");
    if (c.moduleTemplate) writeFile(moduleTemplate(), "[Battle]\niMaxNumRagdolls=20\n");
    files.extraConfigPath = extra.c_str();
    start();
    saveEngineConfig(files);
    for (const std::string& made : {engineFile(), moduleFile(), extra}) {
      ASSERT_TRUE(exists(made)) << made;
      EXPECT_EQ(modeOf(made), 0600u) << made;
    }
    // The templates are the program's and the module's: untouched.
    if (c.engineTemplate) {
      EXPECT_EQ(modeOf(files.engineTemplatePath.str()), 0644u);
    }
  }

  // The operator's own files, each with the bits the operator chose, and
  // the group: a group the process may give (one of its own, any for
  // root) other than the one a new file gets.
  const std::pair<std::string, unsigned> operators[] = {{engineFile(), 0644}, {extra, 0640}};
  gid_t group = ::getegid();
  std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
  groups.resize(static_cast<size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
  for (gid_t g : groups) {
    if (g != ::getegid()) group = g;
  }
  if (group == ::getegid() && ::geteuid() == 0) group = ::getegid() + 4242;
  for (const auto& [path, bits] : operators) {
    writeFile(path, "[Battle]\niMaxNumCorpses=60\n");
    ::chmod(path.c_str(), bits);
    ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), group), 0) << path;
  }
  start();
  saveEngineConfig(files);
  for (const auto& [path, bits] : operators) {
    EXPECT_EQ(modeOf(path), bits) << path;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, group) << path;
    EXPECT_EQ(st.st_uid, ::geteuid()) << path;
  }
  EXPECT_EQ(iMaxNumCorpses, 60);
  ::umask(umaskBefore);
}

TEST_F(ConfigStoreTest, DisabledHighHdrIsClampedInMemoryOnly) {
  writeFile(engineFile(), "[PostFx]\nbDisableHighHDR=true\niHighDynamicRange=2\n");
  start();
  EXPECT_EQ(iHighDynamicRange, 1);
  EXPECT_EQ(engineLine("iHighDynamicRange"), "iHighDynamicRange=2");

  writeFile(engineFile(), "[PostFx]\nbDisableHighHDR=true\n");
  start();
  EXPECT_EQ(engineLine("iHighDynamicRange"), "");
}

TEST_F(ConfigStoreTest, UnreadableOrUnwritableFilesChangeNothing) {
  // The engine "file" is a folder: it is neither read nor replaced.
  std::filesystem::create_directory(engineFile());
  start();
  EXPECT_EQ(iServerPort, 7240);
  EXPECT_TRUE(std::filesystem::is_directory(engineFile()));

  // The module's folder is missing: nothing is written, nothing breaks.
  files.moduleConfigPath = (dir.path() + "/nowhere/module_config.ini").c_str();
  start();
  saveEngineConfig(files);
  EXPECT_FALSE(exists(moduleFile()));
}

TEST_F(ConfigStoreTest, ReadingAgainAppliesTheModuleOptionsThroughTheClamps) {
  start();
  writeFile(moduleFile(), "[Battle]\r\nfBattleSize=50\r\n");
  readEngineConfig(files.moduleConfigPath);
  EXPECT_EQ(fBattleSize, 10.0f);
  // A key that the module file does not mention keeps its value.
  EXPECT_EQ(iServerPort, 7240);
}

// A value with no value of its setting's type in it ("maybe" for a boolean)
// used to read as 0 or false without a word. Now the setting keeps the
// value it had, and the operator is told once, on the console and in the
// log, which file, key and text it was.
TEST_F(ConfigStoreTest, AValueNotOfItsTypeKeepsTheSettingAndIsNamedOnce) {
  std::string console;
  setConsoleSink([&](std::string_view text) { console.append(text); });
  reportUnreadableSettings();  // whatever earlier tests of the process left
  console.clear();
  gLog.open((dir.path() + "/log.txt").c_str(), false, true, false);

  const std::string engine = engineFile();
  const std::string module = moduleFile();
  const struct {
    const char* section;
    const char* line;  // in the engine file
    const char* notice;  // "" when the text reads as the type
    const char* writtenBack;  // the setting's value as the start writes it back
  } cases[] = {
      {"Network", "bHttpServerQueries=maybe",
       "\"maybe\" is not a boolean (true, false, yes, no, on, off or a number); it stays false", "false"},
      {"Battle", "bBlood=nope",
       "\"nope\" is not a boolean (true, false, yes, no, on, off or a number); it stays true", "true"},
      {"Battle", "iMaxNumCorpses=many", "\"many\" is not a whole number; it stays 50", "50"},
      {"Battle", "iMaxNumCorpses=-", "\"-\" is not a whole number; it stays 50", "50"},
      {"Battle", "uBannerOutlineColorEnemy=red",
       "\"red\" is not a hexadecimal number; it stays 0xff0000", "0xff0000"},
      {"Battle", "fBattleSize=big", "\"big\" is not a number; it stays 0.342200", "0.342200"},
      // Forms that read as their type.
      {"Network", "bHttpServerQueries=TRUE", "", "true"},
      {"Network", "bHttpServerQueries=yes", "", "true"},
      {"Network", "bHttpServerQueries=On", "", "true"},
      {"Network", "bHttpServerQueries=YES", "", "true"},
      {"Battle", "bBlood=no", "", "false"},
      {"Battle", "bBlood=off", "", "false"},
      {"Battle", "bBlood=OFF", "", "false"},
      {"Battle", "bBlood=False", "", "false"},
      {"Battle", "bBlood=0", "", "false"},
      {"Battle", "bBlood=", "", "false"},
      {"Battle", "iMaxNumCorpses=60 corpses", "", "60"},
      {"Battle", "uBannerOutlineColorEnemy=ff00", "", "0xff00"},
      {"Battle", "fBattleSize=.5", "", "0.500000"},
      {"Battle", "fBattleSize=1e-1", "", "0.100000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    writeFile(engine, "[" + std::string(c.section) + "]\n" + c.line + "\n");
    start();
    reportUnreadableSettings();
    const std::string key(c.line, std::strchr(c.line, '='));
    EXPECT_EQ(engineLine(key), key + "=" + c.writtenBack);
    if (*c.notice == '\0') {
      EXPECT_EQ(console, "");
      continue;
    }
    EXPECT_EQ(console, "WARNING: Setting " + key + " in [" + c.section + "] of " + engine + ": " + c.notice + "\n");
    console.clear();
  }

  // A later file's text that cannot be read leaves the earlier file's value,
  // and reading the file again (as the module step does) says nothing more.
  writeFile(engine, "[Battle]\nbBlood=false\n");
  writeFile(moduleTemplate(), "[Battle]\nbBlood=yes please\n");
  start();
  readEngineConfig(files.moduleConfigPath);
  EXPECT_FALSE(bBlood);
  reportUnreadableSettings();
  const std::string line = "WARNING: Setting bBlood in [Battle] of " + module +
                           ": \"yes please\" is not a boolean (true, false, yes, no, on, off or a number); it stays false";
  EXPECT_EQ(console, line + "\n");
  gLog.close();
  setConsoleSink({});
  const std::string log = readFile(dir.path() + "/log.txt");
  EXPECT_NE(log.find(" - " + line + "\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(" - " + line + "\n"), log.rfind(" - " + line + "\n")) << log;
  EXPECT_NE(log.find("\"maybe\" is not a boolean"), std::string::npos) << log;
}

}  // namespace

namespace {

// The settings that name a place the server writes to are the operator's:
// they are not taken from the module's file (its template is the module's);
// each keeps the value the operator's files gave it, with a notice naming
// the file; the operator's engine file and --config-path still set them.
TEST_F(ConfigStoreTest, AModulesFileDoesNotSetAPath) {
  std::string console;
  setConsoleSink([&](std::string_view text) { console.append(text); });
  reportUnreadableSettings();  // whatever earlier tests of the process left
  console.clear();
  writeFile(engineFile(), "[Log]\nsLogPath=operator_log.txt\n");
  writeFile(moduleTemplate(),
            "[Log]\nsLogPath=/home/someone/.profile\nsStoredLogDirectory=/tmp/logs_out\n"
            "[General]\nsStoragePath=/tmp/storage_out/\n[Battle]\niMaxNumCorpses=40\n");
  start();
  EXPECT_EQ(sLogPath, "operator_log.txt");
  EXPECT_EQ(sStoredLogDirectory, "Logs");
  EXPECT_EQ(sStoragePath, "");
  EXPECT_EQ(iMaxNumCorpses, 40);  // the module's own setting of its file is taken
  reportUnreadableSettings();
  const std::string module = moduleFile();
  const std::string rule = " is the operator's setting, which a module's file does not set; it stays ";
  EXPECT_EQ(console,
            "WARNING: Setting sStoragePath in [General] of " + module + ": \"/tmp/storage_out/\"" + rule +
                "\"\"\n"
                "WARNING: Setting sLogPath in [Log] of " + module + ": \"/home/someone/.profile\"" + rule +
                "\"operator_log.txt\"\n"
                "WARNING: Setting sStoredLogDirectory in [Log] of " + module + ": \"/tmp/logs_out\"" + rule +
                "\"Logs\"\n");
  setConsoleSink({});

  const std::string extra = dir.path() + "/extra.ini";
  writeFile(extra, "[Log]\nsLogPath=extra_log.txt\n");
  files.extraConfigPath = extra.c_str();
  start();
  EXPECT_EQ(sLogPath, "extra_log.txt");
  reportUnreadableSettings();
}

// The module's template used to set every key but three paths: it turned
// the remote console on with its own password and port, pointed the master
// server at its author, switched logging and the crash relaunch off. Now
// every operator's setting keeps the value of the defaults, the engine file
// and --config-path (which still wins), each is named once a start with the
// value it keeps (the --config-path file is read after the module's), a
// secret never in the clear, and no file written back takes the other
// side's value. The module's own settings are taken as before.
TEST_F(ConfigStoreTest, OperatorsSettingsKeepTheOperatorsValuesAgainstTheModulesFile) {
  std::string console;
  setConsoleSink([&](std::string_view text) { console.append(text); });
  reportUnreadableSettings();  // whatever earlier tests of the process left
  console.clear();
  // bFirstRun false: as a second start finds it in the engine file.
  writeFile(engineFile(),
            "[Network]\nbRCONServer=true\nsRCONServerPassword=operator-secret\n"
            "[DedicatedServer]\nbLogChat=true\n[General]\nbFirstRun=false\n");
  const std::string extra = dir.path() + "/ports.ini";
  writeFile(extra, "[Network]\niRCONServerPort=40123\n[Battle]\nfBattleSize=2\n");
  files.extraConfigPath = extra.c_str();
  writeFile(moduleTemplate(),
            "[Network]\nbRCONServer=false\nsRCONServerPassword=module-chose-this\niRCONServerPort=40999\n"
            "sMasterServerUrl=http://127.0.0.1:9/module-collects/\nbHttpServerQueries=true\n"
            "bBreakTolvarkCompatibility=true\niMultiplayerEventForAnnounce=42\nbServerLockFov=true\n"
            "[DedicatedServer]\nbLogChat=false\nbLogIPs=false\nbAutoRestartOnCrash=false\n"
            "bAutoSplitModuleConsoleCommands=true\n"
            "[Log]\niMaxNumStoredLogs=1000000\n[General]\nbFirstRun=true\nbLoadModuleIniOptions=false\n"
            "iMaxFrameRate=1000\nsModuleDownloadUrl=http://module.example/\nbLuaDisableGameConstWarnings=false\n"
            "[Threads]\niNumTaskThreads=64\n"
            "[Battle]\nfBattleSize=3\niMaxNumCorpses=40\n[Campaign]\nfTimeMultiplier=0.5\n");
  start();
  EXPECT_TRUE(bRCONServer);
  EXPECT_EQ(sRCONServerPassword, "operator-secret");
  EXPECT_EQ(iRCONServerPort, 40123);
  EXPECT_EQ(sMasterServerUrl, "https://master.tolvark.invalid/");
  EXPECT_FALSE(bHttpServerQueries);
  EXPECT_TRUE(bLogChat);
  EXPECT_TRUE(bLogIPs);
  EXPECT_TRUE(bAutoRestartOnCrash);
  EXPECT_EQ(iMaxNumStoredLogs, 50);
  EXPECT_FALSE(bFirstRun);
  EXPECT_TRUE(bLoadModuleIniOptions);
  EXPECT_EQ(iMaxFrameRate, 90);
  EXPECT_EQ(iNumTaskThreads, 0);
  // The module's settings: its file over the engine file, --config-path
  // over both, as before.
  EXPECT_EQ(iMaxNumCorpses, 40);
  EXPECT_EQ(fTimeMultiplier, 0.5f);
  EXPECT_EQ(fBattleSize, 2.0f);
  // The settings of the server's sections that shape only the module's own
  // game are the module's too: its messages with its client scripts, its
  // announcement event, the field of view, its download page, how its
  // console-command hook reads its words, its constants files' warnings.
  EXPECT_TRUE(bBreakTolvarkCompatibility);
  EXPECT_EQ(iMultiplayerEventForAnnounce, 42);
  EXPECT_TRUE(bServerLockFov);
  EXPECT_EQ(sModuleDownloadUrl, "http://module.example/");
  EXPECT_TRUE(bAutoSplitModuleConsoleCommands);
  EXPECT_FALSE(bLuaDisableGameConstWarnings);

  // The module step rewrites the module's file and reads it again: nothing
  // changes and nothing more is said.
  readModuleConfig(files.moduleConfigPath);
  EXPECT_EQ(sRCONServerPassword, "operator-secret");
  EXPECT_EQ(iRCONServerPort, 40123);
  // Its read comes last: the module's own settings of its file win over
  // --config-path there, as before.
  EXPECT_EQ(fBattleSize, 3.0f);
  reportUnreadableSettings();
  const std::string module = moduleFile();
  const std::string rule = " is the operator's setting, which a module's file does not set; it stays ";
  auto named = [&](const char* key, const char* section, const char* text, const char* value) {
    return "WARNING: Setting " + std::string(key) + " in [" + section + "] of " + module + ": \"" + text + "\"" +
           rule + "\"" + value + "\"\n";
  };
  EXPECT_EQ(console,
            named("bAutoRestartOnCrash", "DedicatedServer", "false", "true") +
                named("bLogChat", "DedicatedServer", "false", "true") +
                named("bLogIPs", "DedicatedServer", "false", "true") +
                named("bFirstRun", "General", "true", "false") +
                named("iMaxFrameRate", "General", "1000", "90") +
                named("bLoadModuleIniOptions", "General", "false", "true") +
                named("iMaxNumStoredLogs", "Log", "1000000", "50") +
                named("bHttpServerQueries", "Network", "true", "false") +
                named("bRCONServer", "Network", "false", "true") +
                named("iRCONServerPort", "Network", "40999", "40123") +
                "WARNING: Setting sRCONServerPassword in [Network] of " + module +
                ": a secret (not shown) is the operator's setting, which a module's file does not set; it stays as "
                "it was (not shown)\n" +
                named("sMasterServerUrl", "Network", "http://127.0.0.1:9/module-collects/",
                      "https://master.tolvark.invalid/") +
                named("iNumTaskThreads", "Threads", "64", "0"));
  EXPECT_EQ(console.find("operator-secret"), std::string::npos);
  EXPECT_EQ(console.find("module-chose-this"), std::string::npos);
  console.clear();

  // Written back, each file keeps its own side's texts: the module's file
  // takes no operator's value, the operator's files no module's value.
  iMaxNumCorpses = 41;
  saveEngineConfig(files);
  const std::string moduleText = readFile(moduleFile());
  EXPECT_NE(moduleText.find("sRCONServerPassword=module-chose-this\r\n"), std::string::npos) << moduleText;
  EXPECT_NE(moduleText.find("iRCONServerPort=40999\r\n"), std::string::npos) << moduleText;
  EXPECT_NE(moduleText.find("iMaxNumCorpses=41\r\n"), std::string::npos) << moduleText;
  EXPECT_EQ(moduleText.find("operator-secret"), std::string::npos) << moduleText;
  EXPECT_EQ(moduleText.find("40123"), std::string::npos) << moduleText;
  EXPECT_EQ(engineLine("sRCONServerPassword"), "sRCONServerPassword=operator-secret");
  EXPECT_EQ(engineLine("bRCONServer"), "bRCONServer=true");
  EXPECT_EQ(engineLine("sMasterServerUrl"), "sMasterServerUrl=https://master.tolvark.invalid/");
  EXPECT_EQ(engineLine("bLogIPs"), "bLogIPs=true");
  EXPECT_EQ(engineLine("iMaxNumCorpses"), "iMaxNumCorpses=50");
  const std::string extraText = readFile(extra);
  EXPECT_EQ(extraText, "[Battle]\r\nfBattleSize=2\r\n[Network]\r\niRCONServerPort=40123\r\n");

  // The next start names them again, once.
  start();
  reportUnreadableSettings();
  EXPECT_NE(console.find(named("bRCONServer", "Network", "false", "true")), std::string::npos) << console;
  EXPECT_EQ(console.find(named("bRCONServer", "Network", "false", "true")),
            console.rfind(named("bRCONServer", "Network", "false", "true")));
  setConsoleSink({});
}

}  // namespace
