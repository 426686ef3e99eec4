// The option map of the command line and the command line rebuilt from it.
#include <string_view>

#include "core/server_app.h"

size_t EngineStringHash::operator()(const EngineString& text) const noexcept {
  return std::hash<std::string_view>()(text.view());
}

void ServerApp::parseCommandLine(const EngineString& text) {
  // Split at every blank, keeping empty pieces: two blanks in a row stay two
  // blanks inside a value.
  EngineString key;
  for (const EngineString& word : text.split(' ', false)) {
    if (word.length() >= 2 && word.data()[0] == '-') {
      key.assign(word);
      options[key].clear();
      continue;
    }
    EngineString& value = options[key];
    if (!value.empty()) value.appendChar(' ');
    value.append(word);
  }
}

EngineString ServerApp::getOption(const char* key, const char* fallback) const {
  auto it = options.find(EngineString(key));
  if (it != options.end()) return it->second;
  return EngineString(fallback);
}

bool ServerApp::hasOption(const char* key) const {
  return options.find(EngineString(key)) != options.end();
}

namespace {

// " key" or " key value", appended whole however long key and value are.
void appendOption(EngineString& line, const EngineString& key, const EngineString& value) {
  line.appendChar(' ');
  line.append(key);
  if (value.empty()) return;
  line.appendChar(' ');
  line.append(value);
}

}  // namespace

EngineString ServerApp::buildCommandLine() const {
  // Words that stand before any option go first: after an option they would
  // join its value.
  EngineString line;
  auto loose = options.find(EngineString());
  if (loose != options.end()) appendOption(line, loose->first, loose->second);
  for (const auto& [key, value] : options) {
    if (!key.empty()) appendOption(line, key, value);
  }
  return line;
}
