// A script harness with the module layer's operation families, texts given
// as quick strings, and the storage folder in a temporary folder
// ("<tmp>/YOT/Heartland/").
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/base_settings.h"
#include "base/language_strings.h"
#include "base/paths.h"
#include "module/ops/families.h"
#include "module/records.h"
#include "module/strings.h"
#include "script/extension_context.h"
#include "script/script_harness.h"
#include "support/temp_dir.h"

class ModuleOpsHarness : public ScriptHarness {
 public:
  ModuleOpsHarness() {
    installModuleOperationFamilies();
    gLanguageStrings.clear();
    gQuickStrings.clear();
    savedStorage_ = sStoragePath;
    savedModule_ = gModuleName;
    sStoragePath = EngineString((storage_.path() + "/YOT/").c_str());
    gModuleName = "Heartland";
    std::filesystem::create_directories(storageFolder());
  }
  ~ModuleOpsHarness() {
    resetScriptState();
    resetModuleData();
    sStoragePath = savedStorage_;
    gModuleName = savedModule_;
  }

  // A text operand naming text (a new quick string).
  static int64_t quick(const char* t) {
    gQuickStrings.add("", t);
    return quickStr(static_cast<int32_t>(gQuickStrings.size()) - 1);
  }

  // The native path of a file in the storage folder.
  std::string storageFile(const std::string& name) const {
    return storage_.path() + "/YOT/Heartland/" + name;
  }
  std::string storageFolder() const { return storage_.path() + "/YOT/Heartland"; }

  // The console output of the last run without the call-stack lines: the
  // script errors only, one per line.
  std::string errors() const {
    std::string out;
    size_t pos = 0;
    const std::string& c = console();
    while (pos < c.size()) {
      size_t end = c.find('\n', pos);
      if (end == std::string::npos) end = c.size();
      const std::string line = c.substr(pos, end - pos);
      if (line.rfind("SCRIPT ERROR: ", 0) == 0) out += line.substr(14) + "\n";
      pos = end + 1;
    }
    return out;
  }

 private:
  TempDir storage_;
  EngineString savedStorage_;
  EngineString savedModule_;
};
