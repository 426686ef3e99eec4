// The extension layer's text operations: comparison with or without case,
// search, character classes, splitting into string registers and joining
// them back, sorting string registers, case changes, trimming, replacing,
// hashing, number parsing and formatting, and texts only the server holds
// (profiles, passwords, configuration values, game variables, addresses,
// skill and item kind texts).
//
// Every text operand is checked, taken and expanded (module/ops/
// text_operand.h). The operations that measure, index, compare, search,
// change case or split work on the text as UTF-16 code units (bytes that are
// not UTF-8 read as U+FFFD) and encode their text results back to UTF-8, so
// lengths and indexes count code units. Character classes are the C
// library's wide classes; case changes touch A-Z and a-z only.
//
// A text result that would pass kMaxScriptTextBytes is reported and stores
// nothing. An empty split delimiter is treated as absent (one piece): as a
// delimiter it would match at every position without advancing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/language_strings.h"
#include "base/md5.h"
#include "module/id_checks.h"
#include "module/item_kind.h"
#include "module/ops/text_operand.h"
#include "module/skill.h"
#include "net/id_checks.h"
#include "net/network_services.h"
#include "net/ops/families.h"
#include "net/player_profiles.h"
#include "script/extension_context.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/script_error.h"
#include "script/text_limits.h"
#include "script/text_registers.h"
#include "script/validators.h"
#include "settings/config_catalogue.h"
#include "settings/game_variables.h"

namespace {

using Wide = std::u16string;
using WideView = std::u16string_view;

// Scratch texts, kept between calls so that the hot paths do not allocate
// once they have grown (the main thread runs every operation).
struct Scratch {
  EngineString a;
  EngineString b;
  EngineString c;
  Wide wa;
  Wide wb;
  Wide wc;
};
Scratch& scratch() {
  static Scratch s;
  return s;
}

char16_t lowerUnit(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }
char16_t upperUnit(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool isAlphaUnit(char16_t c) { return std::iswalpha(static_cast<wint_t>(c)) != 0; }
bool isDigitUnit(char16_t c) { return std::iswdigit(static_cast<wint_t>(c)) != 0; }
bool isSpaceUnit(char16_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

// Unit by unit as unsigned numbers; a prefix is smaller. -1, 0 or 1.
int32_t compareExact(WideView a, WideView b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// A-Z mapped to a-z, then the difference of the first pair that differs
// (the end of a text counting as 0); 0 when equal.
int32_t compareNoCase(WideView a, WideView b) {
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int32_t x = i < a.size() ? lowerUnit(a[i]) : 0;
    const int32_t y = i < b.size() ? lowerUnit(b[i]) : 0;
    if (x != y) return x - y;
  }
  return 0;
}

int32_t compareTexts(WideView a, WideView b, bool noCase) {
  return noCase ? compareNoCase(a, b) : compareExact(a, b);
}

void lowerAll(Wide& w) {
  for (char16_t& c : w) c = lowerUnit(c);
}

// Two text operands (1-based k and k + 1) as wide texts in scratch.
bool readWidePair(const OperationFrame& f, int32_t k) {
  Scratch& s = scratch();
  if (!readTextOperand(f, k, s.a) || !readTextOperand(f, k + 1, s.b)) return false;
  s.a.toWideString(s.wa);
  s.b.toWideString(s.wb);
  return true;
}

bool readWide(const OperationFrame& f, int32_t k, Wide& out) {
  EngineString& text = scratch().c;
  if (!readTextOperand(f, k, text)) return false;
  text.toWideString(out);
  return true;
}

// Stores a wide result into a register when its UTF-8 form fits the cap.
void storeWide(EngineString& reg, const Wide& w) {
  if (!textResultFits(w.size())) return;
  EngineString& text = scratch().c;
  text.assignWide(w);
  if (textResultFits(static_cast<size_t>(text.length()))) reg.assign(text);
}

int32_t unitCount(const Wide& w) { return static_cast<int32_t>(w.size()); }

void reportIndexOutOfBounds(int32_t index, int32_t length) {
  reportScriptError("index (%d) out of string bounds (length: %d).", index, length);
}

// ---------------------------------------------------------------------------
// Comparison and search

void opEquals(OperationFrame& f) {
  if (!readWidePair(f, 1)) return;
  f.condition = compareTexts(scratch().wa, scratch().wb, f.x(3) != 0) == 0;
}

void opContains(OperationFrame& f) {
  if (!readWidePair(f, 1)) return;
  Scratch& s = scratch();
  if (f.x(3) != 0) {
    lowerAll(s.wa);
    lowerAll(s.wb);
  }
  f.condition = s.wa.find(s.wb) != Wide::npos;
}

void opStartsWith(OperationFrame& f) {
  if (!readWidePair(f, 1)) return;
  const Scratch& s = scratch();
  const WideView head = WideView(s.wa).substr(0, s.wb.size());
  f.condition = compareTexts(head, s.wb, f.x(3) != 0) == 0;
}

void opEndsWith(OperationFrame& f) {
  if (!readWidePair(f, 1)) return;
  const Scratch& s = scratch();
  const size_t n = std::min(s.wa.size(), s.wb.size());
  const WideView tail = WideView(s.wa).substr(s.wa.size() - n);
  f.condition = compareTexts(tail, s.wb, f.x(3) != 0) == 0;
}

// One unit (operand 2 given and not -1) or every unit of the text.
template <bool (*InClass)(char16_t)>
void opClassTest(OperationFrame& f) {
  Wide& w = scratch().wa;
  if (!readWide(f, 1, w)) return;
  if (f.operandCount > 1 && f.i(2) != -1) {
    const int32_t index = f.i(2);
    if (index < 0 || index >= unitCount(w)) return reportIndexOutOfBounds(index, unitCount(w));
    f.condition = InClass(w[static_cast<size_t>(index)]);
    return;
  }
  f.condition = std::all_of(w.begin(), w.end(), InClass);
}

void opLength(OperationFrame& f) {
  Wide& w = scratch().wa;
  if (readWide(f, 2, w)) f.store(unitCount(w));
}

// The search range of 4208 and 4209: start (operand 4, else 0) and end
// (operand 5, else the last unit). False when it holds no position.
bool searchRange(const OperationFrame& f, int32_t len, int32_t& start, int32_t& end) {
  start = f.operandCount > 3 ? f.i(4) : 0;
  end = f.operandCount > 4 ? f.i(5) : len - 1;
  if (start < 0 || end < 0 || start >= len || end >= len) return false;
  return start <= end;
}

void opIndexOf(OperationFrame& f) {
  if (!readWidePair(f, 2)) return;
  const Scratch& s = scratch();
  int32_t start = 0;
  int32_t end = 0;
  if (!searchRange(f, unitCount(s.wa), start, end)) return f.store(-1);
  // Only the occurrence's first unit is bounded by end.
  const size_t at = s.wa.find(s.wb, static_cast<size_t>(start));
  f.store(at != Wide::npos && static_cast<int64_t>(at) <= end ? static_cast<int64_t>(at) : -1);
}

void opLastIndexOf(OperationFrame& f) {
  if (!readWidePair(f, 2)) return;
  const Scratch& s = scratch();
  int32_t start = 0;
  int32_t end = 0;
  if (!searchRange(f, unitCount(s.wa), start, end)) return f.store(-1);
  int64_t last = -1;
  for (int64_t p = start; p < end;) {
    const size_t at = s.wa.find(s.wb, static_cast<size_t>(p));
    if (at == Wide::npos) break;
    last = static_cast<int64_t>(at);
    p = last + 1;
  }
  f.store(last <= end ? last : -1);
}

void opGetChar(OperationFrame& f) {
  Wide& w = scratch().wa;
  if (!readWide(f, 2, w)) return;
  const int32_t index = f.i(3);
  if (index < 0 || index >= unitCount(w)) return reportIndexOutOfBounds(index, unitCount(w));
  f.store(w[static_cast<size_t>(index)]);
}

// The value cut toward zero, saturated at the 64-bit limits (NaN gives 0).
int64_t truncatedToInt64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// Read as the C library's wide-text conversion reads a double (white space,
// sign, digits, fraction, exponent; no number gives 0).
void opToNumber(OperationFrame& f) {
  Wide& w = scratch().wa;
  if (!readWide(f, 2, w)) return;
  std::wstring text(w.begin(), w.end());
  double value = std::wcstod(text.c_str(), nullptr);
  if (f.x(3) != 0) value *= static_cast<double>(gFixedPointMultiplier);
  f.store(truncatedToInt64(value));
}

void opCompare(OperationFrame& f) {
  if (!readWidePair(f, 2)) return;
  f.store(compareTexts(scratch().wa, scratch().wb, f.x(4) != 0));
}

// ---------------------------------------------------------------------------
// Splitting, sorting, joining

// The split walk over one text form (UTF-16 units, or the bytes of a text
// that is all ASCII, where units and bytes are the same): stores the pieces
// from register first on and returns their count.
template <typename Char, typename Store>
int32_t splitPieces(std::basic_string_view<Char> text, std::basic_string_view<Char> delimiter,
                    int32_t first, bool skipEmpty, int32_t maximum, Store store) {
  using View = std::basic_string_view<Char>;
  const size_t len = text.size();
  int32_t count = 0;
  int32_t k = first;
  size_t p = 0;
  while (true) {
    const size_t at = delimiter.empty() ? View::npos : text.find(delimiter, p);
    const size_t end = at == View::npos ? len : at;
    if ((maximum != 0 && count >= maximum) || k > kRegisterCount - 1) break;
    if (!(skipEmpty && end == p)) {
      store(gStringRegisters[k], text.substr(p, end - p));
      ++k;
      ++count;
    }
    if (at == View::npos) break;  // the last piece ends the text
    p = end + delimiter.size();
    if (p > len) break;
  }
  return count;
}

bool isAscii(const EngineString& text) {
  return std::all_of(text.data(), text.data() + text.length(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void opSplit(OperationFrame& f) {
  const int32_t first = f.i(2);
  Scratch& s = scratch();
  if (!checkRegisterId(first) || !readTextOperand(f, 3, s.a) || !readTextOperand(f, 4, s.b)) return;
  const bool skipEmpty = f.x(5) != 0;
  const int32_t maximum = f.operandCount > 5 ? f.i(6) : 0;
  int32_t count = 0;
  if (isAscii(s.a) && isAscii(s.b)) {
    count = splitPieces<char>(s.a.view(), s.b.view(), first, skipEmpty, maximum,
                              [](EngineString& reg, std::string_view piece) {
                                reg.assignBytes(piece.data(), static_cast<int32_t>(piece.size()));
                              });
  } else {
    s.a.toWideString(s.wa);
    s.b.toWideString(s.wb);
    count = splitPieces<char16_t>(s.wa, s.wb, first, skipEmpty, maximum, [&s](EngineString& reg, WideView piece) {
      s.wc.assign(piece);
      reg.assignWide(s.wc);
    });
  }
  f.store(count);
}

void opSort(OperationFrame& f) {
  const int32_t first = f.i(1);
  if (!checkRegisterId(first)) return;
  int32_t n = f.i(2);
  if (n <= 0) return;
  n = std::min(n, kRegisterCount - first);
  std::vector<Wide> items(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) gStringRegisters[first + i].toWideString(items[static_cast<size_t>(i)]);
  const bool noCase = f.x(3) != 0;
  // Introsort: texts that compare equal may come out in any order.
  std::sort(items.begin(), items.end(),
            [noCase](const Wide& a, const Wide& b) { return compareTexts(a, b, noCase) < 0; });
  const bool descending = f.x(4) != 0;
  for (int32_t i = 0; i < n; ++i) {
    const size_t from = static_cast<size_t>(descending ? n - 1 - i : i);
    gStringRegisters[first + i].assignWide(items[from]);
  }
}

void opJoin(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  const int32_t first = f.i(2);
  if (!checkRegisterId(first)) return;
  const int32_t n = f.i(3);
  if (n <= 0) return;
  EngineString& separator = scratch().a;
  separator.clear();
  if (f.operandCount > 3 && !readTextOperand(f, 4, separator)) separator.clear();
  const int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t{first} + n, kRegisterCount));
  size_t total = 0;
  for (int32_t k = first; k < end; ++k) {
    total += static_cast<size_t>(gStringRegisters[k].length());
    if (k > first) total += static_cast<size_t>(separator.length());
  }
  if (!textResultFits(total)) return;
  // Built apart: the destination may be one of the joined registers.
  EngineString& joined = scratch().b;
  joined.clear();
  joined.reserve(static_cast<int32_t>(total));
  for (int32_t k = first; k < end; ++k) {
    if (k > first) joined.append(separator);
    joined.append(gStringRegisters[k]);
  }
  r->assign(joined);
}

// ---------------------------------------------------------------------------
// Texts into a register

// Register operand 1 and the wide text of operand 2; null when refused.
EngineString* registerAndWide(const OperationFrame& f, Wide& w) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr || !readWide(f, 2, w)) return nullptr;
  return r;
}

void opLower(OperationFrame& f) {
  Wide& w = scratch().wa;
  EngineString* r = registerAndWide(f, w);
  if (r == nullptr) return;
  lowerAll(w);
  storeWide(*r, w);
}

void opUpper(OperationFrame& f) {
  Wide& w = scratch().wa;
  EngineString* r = registerAndWide(f, w);
  if (r == nullptr) return;
  for (char16_t& c : w) c = upperUnit(c);
  storeWide(*r, w);
}

void opTrim(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  EngineString& text = scratch().a;
  if (r == nullptr || !readTextOperand(f, 2, text)) return;
  const int32_t mode = f.i(3);
  if (mode < 0 || mode > 2) return r->assign(text);
  Wide& w = scratch().wa;
  text.toWideString(w);
  size_t begin = 0;
  size_t end = w.size();
  if (mode != 2) {
    while (begin < end && isSpaceUnit(w[begin])) ++begin;
  }
  if (mode != 1) {
    while (end > begin && isSpaceUnit(w[end - 1])) --end;
  }
  storeWide(*r, Wide(WideView(w).substr(begin, end - begin)));
}

void opReplace(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  Scratch& s = scratch();
  if (!readWide(f, 2, s.wc)) return;
  if (!readWidePair(f, 3)) return;
  const Wide& text = s.wc;
  const Wide& from = s.wa;
  const Wide& to = s.wb;
  if (from.empty()) return storeWide(*r, text);
  Wide out;
  size_t p = 0;
  for (size_t at = text.find(from); at != Wide::npos; at = text.find(from, p)) {
    out.append(text, p, at - p);
    out.append(to);
    p = at + from.size();
    // Every unit is at least one byte: past the cap in units is past it in
    // bytes too.
    if (out.size() > static_cast<size_t>(kMaxScriptTextBytes)) return (void)textResultFits(out.size());
  }
  out.append(text, p, Wide::npos);
  storeWide(*r, out);
}

void opMd5(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  EngineString& text = scratch().a;
  if (r == nullptr || !readTextOperand(f, 2, text)) return;
  char digest[33];
  if (md5Hex(text.data(), static_cast<size_t>(text.length()), digest)) {
    r->assignCString(digest);
  } else {
    r->clear();
  }
}

void opSubstring(OperationFrame& f) {
  Wide& w = scratch().wa;
  EngineString* r = registerAndWide(f, w);
  if (r == nullptr) return;
  const int32_t len = unitCount(w);
  const int32_t start = f.operandCount > 2 ? f.i(3) : 0;
  const int64_t length = f.operandCount > 3 ? f.i(4) : int64_t{len} - start;
  if (start < 0 || length < 0 || start + length > len) {
    reportScriptError("substring range (start: %d, length: %d) out of string bounds (length: %d).",
                      start, static_cast<int32_t>(length), len);
    return;
  }
  storeWide(*r, w.substr(static_cast<size_t>(start), static_cast<size_t>(length)));
}

void opReverse(OperationFrame& f) {
  Wide& w = scratch().wa;
  EngineString* r = registerAndWide(f, w);
  if (r == nullptr) return;
  std::reverse(w.begin(), w.end());
  storeWide(*r, w);
}

// Every `from` byte of the text becomes `to`.
void replaceByte(EngineString& text, char from, char to) {
  char* p = text.data();
  for (int32_t i = 0; i < text.length(); ++i) {
    if (p[i] == from) p[i] = to;
  }
}

template <char From, char To>
void opReplaceByte(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  EngineString& text = scratch().a;
  if (r == nullptr || !readTextOperand(f, 2, text)) return;
  replaceByte(text, From, To);
  r->assign(text);
}

void opStripMarkup(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  char* p = r->data();
  int32_t kept = 0;
  for (int32_t i = 0; i < r->length(); ++i) {
    const char c = p[i];
    if (c != '{' && c != '}' && c != '<' && c != '>') p[kept++] = c;
  }
  r->setLength(kept);
}

void opIsInteger(OperationFrame& f) {
  Wide& w = scratch().wa;
  if (!readWide(f, 1, w)) return;
  size_t begin = 0;
  size_t end = w.size();
  while (begin < end && isSpaceUnit(w[begin])) ++begin;
  while (end > begin && isSpaceUnit(w[end - 1])) --end;
  if (begin < end && w[begin] == u'-') ++begin;
  bool digits = begin < end;
  for (size_t i = begin; i < end && digits; ++i) digits = w[i] >= u'0' && w[i] <= u'9';
  f.condition = digits;
}

void opUrlDecode(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  EngineString& text = scratch().a;
  if (r == nullptr || !readTextOperand(f, 2, text)) return;
  *r = text.urlUnescape();
}

// ---------------------------------------------------------------------------
// Texts the server holds

// Formats a float register with "%.*f" into 512 bytes; a text that does not
// fit gives the empty text.
void opFloatText(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  const int32_t reg = f.i(2);
  if (!checkRegisterId(reg)) return;
  int32_t precision = f.operandCount < 3 ? 5 : f.i(3);
  if (precision < 0) precision = 5;
  constexpr int32_t kBufferBytes = 512;
  char buffer[kBufferBytes];
  // At least precision + 2 characters: a larger precision cannot fit, and
  // is not handed to the formatter at all.
  int written = kBufferBytes;
  if (precision < kBufferBytes) {
    const double value = gExtensionContext.floatRegisters[reg];
    written = std::snprintf(buffer, sizeof buffer, "%.*f", precision, value);
  }
  if (written < 0 || written >= kBufferBytes) return r->clear();
  r->assignBytes(buffer, written);
}

const PlayerProfile* profileAt(int32_t index) {
  if (index < 0 || index >= gProfileList.count()) return nullptr;
  return &gProfileList.profiles[static_cast<size_t>(index)];
}

void opProfileName(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  if (const PlayerProfile* p = profileAt(f.i(2))) r->assign(p->name);
}

void opProfileFaceKeys(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  if (const PlayerProfile* p = profileAt(f.i(2))) *r = p->faceKeys.toText();
}

// Both texts with their blanks as '_'; missing section or key, or a
// secret: "".
void opConfigValue(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  Scratch& s = scratch();
  if (r == nullptr || !readTextOperand(f, 2, s.a) || !readTextOperand(f, 3, s.b)) return;
  replaceByte(s.a, ' ', '_');
  replaceByte(s.b, ' ', '_');
  *r = configTextForScript(s.b.c_str(), s.a.c_str());
}

// The administrator and private passwords are the operator's secrets: a
// script reads the empty text (base/secret_text.h).
void opAdminPassword(OperationFrame& f) {
  if (EngineString* r = stringRegisterOperand(f, 1)) r->clear();
}

void opPrivatePassword(OperationFrame& f) {
  if (EngineString* r = stringRegisterOperand(f, 1)) r->clear();
}

void opNothing(OperationFrame&) {}

void opPlayerAddress(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  const int32_t id = f.i(2);
  if (checkPlayerId(id)) *r = ipv4ToText(gNetServer.players[static_cast<size_t>(id)].address);
}

void opGameVariable(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  EngineString& key = scratch().a;
  if (r == nullptr || !readTextOperand(f, 2, key)) return;
  replaceByte(key, ' ', '_');
  *r = gGameVariables.getString(key, EngineString());
}

const Skill* skillAt(int32_t index) {
  return index >= 0 && index < kSkillCount ? &gSkills[static_cast<size_t>(index)] : nullptr;
}

void opSkillName(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  const Skill* skill = skillAt(f.i(2));
  if (skill == nullptr) return;
  const EngineString* translated = findLanguageString(skill->id);
  r->assign(translated != nullptr ? *translated : skill->name);
}

void opSkillDescription(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  if (const Skill* skill = skillAt(f.i(2))) r->assign(skill->displayDescription());
}

// The remote console's password is the operator's secret: a script reads
// the empty text, whether or not the remote console runs.
void opRconPassword(OperationFrame& f) {
  if (EngineString* r = stringRegisterOperand(f, 1)) r->clear();
}

void opItemId(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  const int32_t id = f.i(2);
  if (checkItemKindId(id)) r->assign(gItemKinds[static_cast<size_t>(id)].id);
}

void opItemMeshName(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  const int32_t id = f.i(2);
  if (checkItemKindId(id)) r->assign(gItemKinds[static_cast<size_t>(id)].meshes[0].name);
}

constexpr OperationRow kTextRows[] = {
    {op::str_equals, opEquals},
    {op::str_contains, opContains},
    {op::str_starts_with, opStartsWith},
    {op::str_ends_with, opEndsWith},
    {op::str_is_alpha, opClassTest<isAlphaUnit>},
    {op::str_is_digit, opClassTest<isDigitUnit>},
    {op::str_is_whitespace, opClassTest<isSpaceUnit>},
    {op::str_length, opLength},
    {op::str_index_of, opIndexOf},
    {op::str_last_index_of, opLastIndexOf},
    {op::str_get_char, opGetChar},
    {op::str_to_num, opToNumber},
    {op::str_compare, opCompare},
    {op::str_split, opSplit},
    {op::str_sort, opSort},
    {op::str_store_lower, opLower},
    {op::str_store_upper, opUpper},
    {op::str_store_trim, opTrim},
    {op::str_store_replace, opReplace},
    {op::str_store_md5, opMd5},
    {op::str_store_substring, opSubstring},
    {op::str_store_reverse, opReverse},
    {op::str_store_join, opJoin},
    {op::str_store_spaces_to_underscores, opReplaceByte<' ', '_'>},
    {op::str_store_underscores_to_spaces, opReplaceByte<'_', ' '>},
    {op::str_store_profile_name, opProfileName},
    {op::str_store_config_value, opConfigValue},
    {op::str_store_admin_password, opAdminPassword},
    {op::str_store_private_password, opPrivatePassword},
    {op::no_effect_4229, opNothing},
    {op::str_store_player_ip, opPlayerAddress},
    {op::str_store_game_variable, opGameVariable},
    {op::str_store_skill_name, opSkillName},
    {op::str_store_float_reg, opFloatText},
    {op::str_strip_markup, opStripMarkup},
    {op::str_store_item_id, opItemId},
    {op::str_is_integer, opIsInteger},
    {op::str_store_profile_face_keys, opProfileFaceKeys},
    {op::str_store_rcon_password, opRconPassword},
    {op::str_store_item_mesh_name, opItemMeshName},
    {op::str_decode_url, opUrlDecode},
    {op::str_store_skill_description, opSkillDescription},
};

}  // namespace

void installTextOperations() { installOperationFamily("text", kTextRows); }
