// The JSON forms of ScriptDictionary: a JSON file holding one object whose
// members are the entries, and the same object as compact, URL-escaped text.
#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/script_memory.h"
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

// jsoncpp keeps every string value and member name of its tree in a block
// of the C library's malloc, which has no hook: no block of the tree's texts
// reaches the script memory account on its own. While a tree lives inside a
// script's scope, the most those blocks can take is held on the account by
// hand (the tree's other blocks, made by operator new, are charged as they
// are made): a text plus its terminator, jsoncpp's length prefix and the
// allocator's rounding and word stay within the text and
// kJsonStringBlockBytes.
constexpr size_t kJsonStringBlockBytes = 48;

// What jsoncpp's malloc'd texts can take for a tree parsed from text: each
// string takes two unescaped quotes of it, and no text is longer than the
// whole. Throws std::bad_alloc when the account refuses it.
ScriptMemoryCharge holdParsedJsonTexts(std::string_view text) {
  ScriptMemoryCharge held;
  if (!chargingScriptMemory()) return held;
  const size_t quotes = static_cast<size_t>(std::count(text.begin(), text.end(), '"'));
  if (!held.add(text.size() + (quotes / 2 + 1) * kJsonStringBlockBytes)) throw std::bad_alloc();
  return held;
}

// The same for the tree of a dictionary's entries (a name and a value each).
ScriptMemoryCharge holdEntryJsonTexts(const ScriptDictionary& dictionary) {
  ScriptMemoryCharge held;
  if (!chargingScriptMemory()) return held;
  size_t bytes = kJsonStringBlockBytes;
  for (const auto& [key, value] : dictionary.entries()) {
    bytes += static_cast<size_t>(key.length()) + static_cast<size_t>(value.length()) + 2 * kJsonStringBlockBytes;
  }
  if (!held.add(bytes)) throw std::bad_alloc();
  return held;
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
  const ScriptMemoryCharge texts = holdParsedJsonTexts(text);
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
    const ScriptMemoryCharge texts = holdEntryJsonTexts(*this);
    Json::StyledStreamWriter writer("\t");
    std::ostringstream stream;
    writer.write(stream, toJsonValue(*this));
    // A stream swallows a refused block of its own (it only sets badbit):
    // a file cut short is never written.
    if (!stream) throw std::bad_alloc();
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
  std::string json;
  {
    const ScriptMemoryCharge texts = holdEntryJsonTexts(*this);
    Json::FastWriter writer;
    json = writer.write(toJsonValue(*this));
  }
  EngineString raw;
  raw.assignBytes(json.data(), static_cast<int32_t>(json.size()));
  EngineString escaped = raw.urlEscape();
  // loadJsonText reads '+' as a space: a '+' left by the escape would not
  // survive the round trip.
  escaped.replaceAll(EngineString("+"), EngineString("%2B"));
  return escaped;
}

#pragma GCC diagnostic pop
