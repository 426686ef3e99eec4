// The JSON forms of ScriptDictionary: a JSON file holding one object whose
// members are the entries, and the same object as compact, URL-escaped text.
#include <json/json.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "settings/script_dictionary.h"
#include "settings/script_dictionary_io.h"

// jsoncpp marks its classic writers deprecated; their output is the
// documented form of these files, so they are used on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

EngineString cutAtNul(const char* begin, const char* end) {
  const void* nul = std::memchr(begin, 0, static_cast<size_t>(end - begin));
  if (nul != nullptr) end = static_cast<const char*>(nul);
  EngineString s;
  s.assignBytes(begin, static_cast<int32_t>(end - begin));
  return s;
}

// Parses one JSON value with jsoncpp's reader and its default limits
// (comments allowed, text after the value ignored, nesting at most 1000
// deep). The reader reports some faults, nesting past its limit among them,
// by throwing; every fault is a false result here.
bool parseJson(std::string_view text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  try {
    return reader->parse(text.data(), text.data() + text.size(), &root, nullptr);
  } catch (const Json::Exception&) {
    return false;
  }
}

// Parses text holding one JSON object and stores its members. A member
// whose value is an array or an object has no text form and is skipped.
// Nothing is stored unless the text parses and its root is an object; the
// members stop at the first the script memory account refuses (false).
bool storeJsonObject(std::string_view text, ScriptDictionary& target) {
  Json::Value root;
  if (!parseJson(text, root)) return false;
  if (!root.isObject()) return false;
  for (auto it = root.begin(); it != root.end(); ++it) {
    const Json::Value& value = *it;
    if (value.isArray() || value.isObject()) continue;
    const char* nameEnd = nullptr;
    const char* name = it.memberName(&nameEnd);
    std::string text = value.asString();
    if (!target.setString(cutAtNul(name, nameEnd), cutAtNul(text.data(), text.data() + text.size()))) return false;
  }
  return true;
}

Json::Value toJsonValue(const ScriptDictionary& dictionary) {
  Json::Value root;  // null until the first member: an empty dictionary is "null"
  for (const auto& [key, value] : dictionary.entries()) {
    root[key.str()] = Json::Value(value.data(), value.data() + value.length());
  }
  return root;
}

}  // namespace

bool ScriptDictionary::readJsonFile(std::string_view bytes) { return storeJsonObject(bytes, *this); }

std::string ScriptDictionary::jsonFileBytes() const {
  std::string out;
  {
    Json::StyledStreamWriter writer("\t");
    std::ostringstream stream;
    writer.write(stream, toJsonValue(*this));
    out = stream.str();
  }
  return script_dictionary_io::withCrLf(out);
}

bool ScriptDictionary::loadJsonText(const EngineString& text) {
  EngineString decoded(text);
  decoded.replaceAll(EngineString("+"), EngineString(" "));
  decoded = decoded.urlUnescape();
  return storeJsonObject(std::string_view(decoded.c_str()), *this);
}

EngineString ScriptDictionary::toJsonText() const {
  Json::FastWriter writer;
  std::string json = writer.write(toJsonValue(*this));
  EngineString raw;
  raw.assignBytes(json.data(), static_cast<int32_t>(json.size()));
  EngineString escaped = raw.urlEscape();
  // loadJsonText reads '+' as a space: a '+' left by the escape would not
  // survive the round trip.
  escaped.replaceAll(EngineString("+"), EngineString("%2B"));
  return escaped;
}

#pragma GCC diagnostic pop
