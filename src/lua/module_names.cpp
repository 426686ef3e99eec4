/*
 * Turns the text of a module's name files into lookup tables for operations, constants and global
 * variables. The forms that take a path load the file through readNameFile and hand its text to
 * the matching text form, which goes through it line by line; for operations and constants, blanks
 * are stripped and the line is tried against a fixed series of LinePattern objects, the first
 * match deciding what it means. References resolve only against what has been read so far, so the
 * order of lines, and for constants of files, affects the result. A folder read carries one byte
 * budget and one set of visited folders through its recursion. Operation names also draw a
 * generation number from a counter shared by all ModuleNames.
 */
#include "lua/module_names.h"

// Must come before the include: it makes the unsuffixed PCRE2 names stand for the 8-bit functions,
// which work on char-sized units.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <stdexcept>
#include <utility>

#include "base/log.h"
#include "platform/bounded_read.h"
#include "platform/c_numbers.h"
#include "base/paths.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace {

// A pattern matched against a whole line (anchored at both ends), ECMAScript
// classes (\w = [A-Za-z0-9_], \d = [0-9]). Exceeding the match limit throws,
// which the readers report as an exception on that line.
class LinePattern {
 public:
  explicit LinePattern(const char* pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                          PCRE2_ANCHORED | PCRE2_ENDANCHORED, &error, &offset, nullptr);
    context_ = pcre2_match_context_create(nullptr);
    // Past either limit pcre2_match returns a negative code instead of working on, and match turns
    // that code into an exception.
    pcre2_set_match_limit(context_, 1000000);
    pcre2_set_depth_limit(context_, 10000);
    // Sized from the pattern, so the output vector has room for every group and pcre2_match has no
    // cause to return 0.
    data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
  }
  ~LinePattern() {
    pcre2_match_data_free(data_);
    pcre2_match_context_free(context_);
    pcre2_code_free(code_);
  }
  // The class owns three raw PCRE2 objects; a copy would free them a second time.
  LinePattern(const LinePattern&) = delete;
  LinePattern& operator=(const LinePattern&) = delete;

  // Matches the whole line; groups_ then holds each group's text (empty when
  // it did not take part).
  bool match(std::string_view line) {
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0, 0,
                               data_, context_);
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc < 0) throw std::runtime_error("regular expression limit reached");
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_);
    const uint32_t count = pcre2_get_ovector_count(data_);
    // Resets every group first, so nothing from an earlier line remains. Entry 0 is the whole
    // match; rc is one more than the highest group that took part, and groups inside that range
    // can still be unset when they belong to the alternative not taken.
    groups_.assign(count, std::string_view());
    for (uint32_t i = 0; i < count && i < static_cast<uint32_t>(rc); ++i) {
      if (ovector[2 * i] == PCRE2_UNSET) continue;
      groups_[i] = line.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]);
    }
    return true;
  }
  // Returns a copy, which stays valid after the line is gone or the pattern is matched again;
  // has() works on the views themselves.
  std::string group(size_t i) const { return i < groups_.size() ? std::string(groups_[i]) : std::string(); }
  bool has(size_t i) const { return i < groups_.size() && !groups_[i].empty(); }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_context* context_ = nullptr;
  pcre2_match_data* data_ = nullptr;
  // Views into the line last matched, not copies: they are good only while that line's characters
  // stay in place and unchanged.
  std::vector<std::string_view> groups_;
};

// The lines of a text file read in text mode: split at '\n', a '\r' before
// it dropped.
std::vector<std::string_view> splitLines(std::string_view text) {
  // The views point into text, which must outlive them. Empty lines are kept so that an index
  // still gives the line number: "a\n\nb" yields "a", "" and "b". A final '\n' adds no extra empty
  // line.
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Every space and tab removed, anywhere in the line.
std::string prepareLine(std::string_view line) {
  // With blanks gone the patterns need not allow for them: "x = [ a, b ]" becomes "x=[a,b]".
  std::string out;
  out.reserve(line.size());
  for (char c : line)
    if (c != ' ' && c != '\t') out.push_back(c);
  return out;
}

void cutAtHash(std::string& line) {
  const size_t hash = line.find('#');
  if (hash != std::string::npos) line.resize(hash);
}

// Gives -1 for anything else, so callers pass only characters that a pattern has already accepted
// as digits.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The C library's unsigned conversion of a 32-bit long: saturates at
// 0xFFFFFFFF.
uint32_t parseUnsigned32(std::string_view digits, int base) {
  uint64_t value = 0;
  for (char c : digits) {
    value = value * base + static_cast<uint64_t>(hexDigit(c));
    // Stopping here also keeps the 64-bit sum from overflowing: value is at most 0xFFFFFFFF before
    // each step, so times 16 plus 15 still fits. The decimal text 4294967296 gives 0xFFFFFFFF.
    if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(value);
}

// A name file of the module, read whole up to its limit. One that a rule
// refuses (a link that leads out of the module, past its size) is skipped
// with the rule's warning, and one that is there but cannot be read (a
// folder, a FIFO) with the reason: a script may have left either.
bool readNameFile(const std::string& path, std::string& text, int64_t limit = kMaxModuleNameFileBytes) {
  const int code = readGameFile(path, limit, text);
  if (code == 0) return true;
  // A limit below the per-file cap means the folder's remaining budget set it, so this extra
  // message explains why a file of ordinary size was turned away.
  if (code == platform::kFileTooLarge && limit < kMaxModuleNameFileBytes)
    logWarningOnConsole("%s skipped: the constants files are limited to %lld bytes in all", path.c_str(),
                        static_cast<long long>(kMaxConstantFolderBytes));
  if (!lastFileRefusal().empty()) {
    warnFileRefusal();
    return false;
  }
  const std::string reason = unreadableGameFileReason();
  // With neither a refusal nor a reason, the result is false without any message.
  if (!reason.empty()) logWarningOnceOnConsole("Lua: cannot read %s: %s; it is skipped", path.c_str(), reason.c_str());
  return false;
}

// Group 2 is the number as written and group 4 is "0x" for a hexadecimal one. The closing ".*"
// lets anything follow the number. Like the patterns below, it is compiled once per thread,
// because each match overwrites the object's match data and groups.
LinePattern& numberPattern() {
  static thread_local LinePattern p(R"((\w+)=(((0x)[\da-fA-F]+)|(\d+)).*)");
  return p;
}
LinePattern& listPattern() {
  static thread_local LinePattern p(R"((\w+)(\+)?=\[.*)");
  return p;
}
// Has to be tried before referencePattern, whose closing ".*" would accept "a=b|c" as a plain
// reference to b.
LinePattern& orPattern() {
  static thread_local LinePattern p(R"((\w+)=(\w+)\|(\w+).*)");
  return p;
}
LinePattern& referencePattern() {
  static thread_local LinePattern p(R"((\w+)=(\w+).*)");
  return p;
}
// Unlike the operation patterns this one allows nothing after the value, so the caller cuts
// comments off first. Group 3 is set only for a hexadecimal value and includes its sign.
LinePattern& constantValuePattern() {
  static thread_local LinePattern p(R"((\w+)=(((-)?0x[\da-fA-F]+)|((-)?\d+(\.\d+)?)))");
  return p;
}
LinePattern& constantReferencePattern() {
  static thread_local LinePattern p(R"((\w+)=(\w+))");
  return p;
}
LinePattern& prefixedFilePattern() {
  static thread_local LinePattern p(R"((header|ID|module)_(\w+)\.[^\.]+)");
  return p;
}

// A constants file's hexadecimal value: digit x 16^k summed in single
// precision from the last digit, only the last eight digits counting.
float hexConstant(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  // Skips "0x" or "-0x", which the text must have; constantValuePattern's group 3 ensures it.
  // "-0x1F" leaves "1F", summed as 15 x 1 + 1 x 16 = 31 and returned as -31. Of "0x123456789" only
  // "23456789" counts.
  std::string_view digits = text.substr(negative ? 3 : 2);
  float sum = 0;
  float scale = 1;
  int k = 0;
  for (size_t i = digits.size(); i > 0 && k < 8; --i, ++k) {
    sum += static_cast<float>(hexDigit(digits[i - 1])) * scale;
    scale *= 16.0f;
  }
  return negative ? -sum : sum;
}

// The last generation given to any names (see ModuleNames::generation).
uint32_t sLastGeneration = 0;

}  // namespace

// Destroys the records that operations points to, so a pointer kept from before must not be used
// again. Taking a new generation is how holders of such pointers can tell. The counter itself is
// not reset.
void ModuleNames::clear() {
  generation = ++sLastGeneration;
  operations.clear();
  operationRecords.clear();
  constants.clear();
  globalVariables.clear();
}

void readOperationNamesText(ModuleNames& names, std::string_view text, const std::string& path) {
  names.generation = ++sLastGeneration;
  const char* file = path.c_str();
  std::unordered_map<std::string, std::vector<std::string>> lists;
  const std::vector<std::string_view> lines = splitLines(text);
  for (size_t index = 0; index < lines.size(); ++index) {
    const int lineNumber = static_cast<int>(index + 1);
    try {
      std::string line = prepareLine(lines[index]);
      if (line.empty() || line[0] == '#') continue;
      // The order of the tests below matters: referencePattern's \w+ also accepts digits, so "a=5"
      // would be looked up as a name if numbers were not tried first.
      LinePattern& number = numberPattern();
      LinePattern& list = listPattern();
      LinePattern& orValue = orPattern();
      LinePattern& reference = referencePattern();
      if (number.match(line)) {
        const bool hex = number.has(4);
        const std::string digits = number.group(2);
        OperationRecord& record = names.operationRecords.emplace_back();
        // For "0x1F" the first two characters are dropped and "1F" is read in base 16, giving 31;
        // "31" is read whole in base 10.
        record.value = parseUnsigned32(std::string_view(digits).substr(hex ? 2 : 0), hex ? 16 : 10);
        // The map may hold this address because a deque does not move its elements when it grows
        // at the end. A name defined again gets a new record, while names that refer to the older
        // one keep it.
        names.operations[number.group(1)] = &record;
      } else if (list.match(line)) {
        const std::string name = list.group(1);
        const bool extend = list.has(2);
        std::string body = line.substr(line.find('[') + 1);
        cutAtHash(body);
        // A list may run over several lines. Moving index on here keeps the outer loop from
        // reading the continuation lines as definitions, and each is cut at '#' so that a ']' or
        // ',' in a comment does not count. Without a ']' the list takes in the rest of the file.
        // Messages keep the number of the list's first line.
        while (body.find(']') == std::string::npos && index + 1 < lines.size()) {
          std::string more = prepareLine(lines[++index]);
          cutAtHash(more);
          body += more;
        }
        const size_t close = body.find(']');
        if (close != std::string::npos) body.resize(close);
        auto found = lists.find(name);
        // Tested only after the whole body has been consumed, so the continuation lines of a
        // rejected list are skipped with it.
        if (extend && found == lists.end()) {
          logInfo("Lua: Error reading %s, line %i: trying to extend a non-existing list",
                            file, lineNumber);
          continue;
        }
        std::vector<std::string>& items = lists[name];
        // A list assigned again with "=" replaces the earlier items; "+=" adds to them.
        if (!extend) items.clear();
        size_t start = 0;
        // Empty items are dropped: "a,,b," gives just "a" and "b".
        while (start <= body.size()) {
          size_t comma = body.find(',', start);
          if (comma == std::string::npos) comma = body.size();
          if (comma > start) items.push_back(body.substr(start, comma - start));
          start = comma + 1;
        }
      } else if (orValue.match(line)) {
        auto left = names.operations.find(orValue.group(2));
        auto right = names.operations.find(orValue.group(3));
        if (left == names.operations.end() || right == names.operations.end()) {
          logInfo("Lua: Error reading %s, line %i: undefined value", file, lineNumber);
          continue;
        }
        // The combined value gets a record of its own with no flags; flags set on either operand
        // later do not reach it, nor the reverse.
        OperationRecord& record = names.operationRecords.emplace_back();
        record.value = left->second->value | right->second->value;
        names.operations[orValue.group(1)] = &record;
      } else if (reference.match(line)) {
        auto target = names.operations.find(reference.group(2));
        if (target == names.operations.end()) {
          logInfo("Lua: Error reading %s, line %i: invalid reference", file, lineNumber);
          continue;
        }
        // The pointer is taken out before the insertion below, which can rehash the map and
        // invalidate target.
        OperationRecord* record = target->second;
        names.operations[reference.group(1)] = record;
      } else {
        logInfo("Lua: Warning reading %s, could not process line %i", file, lineNumber);
      }
    } catch (const std::exception& e) {
      logInfo("Lua: Warning reading %s, exception while processing line %i: %s", file,
                        lineNumber, e.what());
    }
  }
  // Flags are set after all lines are read, so a list may stand above the operations it names.
  // They go into the record, so every name sharing it gets them, and an operation in several lists
  // keeps all their flags.
  const struct {
    const char* list;
    uint16_t flag;
  } kFlagLists[] = {{"lhs_operations", OperationRecord::kDestination},
                    {"global_lhs_operations", OperationRecord::kDestination},
                    {"can_fail_operations", OperationRecord::kCanFail}};
  for (const auto& flagList : kFlagLists) {
    auto found = lists.find(flagList.list);
    if (found == lists.end()) continue;
    for (const std::string& item : found->second) {
      auto op = names.operations.find(item);
      if (op == names.operations.end()) {
        logInfo("Lua: Warning reading %s, trying to set flag %s for non-existing operation [%s]",
                          file, flagList.list, item.c_str());
        continue;
      }
      op->second->flags |= flagList.flag;
    }
  }
}

void readOperationNamesFile(ModuleNames& names, const std::string& path) {
  std::string text;
  // When the file cannot be read, names is left untouched and its generation stays the same.
  if (!readNameFile(path, text)) return;
  readOperationNamesText(names, text, path);
}

void readConstantText(std::vector<ConstantTable>& tables, std::string_view text, const std::string& path,
                      const std::string& tableName, bool warnings) {
  // The pointer stays valid for the whole read because no table is added after this search. The
  // search runs through all tables even after a hit, since kept must count the entries of every
  // one for the common limit.
  ConstantTable* table = nullptr;
  size_t kept = 0;
  for (ConstantTable& t : tables) {
    if (t.name == tableName) table = &t;
    kept += t.entries.size();
  }
  if (!table) {
    table = &tables.emplace_back();
    table->name = tableName;
  }
  // A new entry, and the first entry of its name remembered for the
  // references that name it.
  const auto keep = [table](std::string name, float value) {
    // try_emplace leaves an existing name alone, and the size before the push is the new entry's
    // index. For the lines a=1, b=a, a=2, c=a the index of "a" stays 0, so c becomes 1, while both
    // entries of "a" are kept. It must run before name is moved away below.
    table->firstByName.try_emplace(name, table->entries.size());
    table->entries.push_back(ConstantEntry{std::move(name), value});
  };
  const char* file = path.c_str();
  const std::vector<std::string_view> lines = splitLines(text);
  for (size_t index = 0; index < lines.size(); ++index) {
    const int lineNumber = static_cast<int>(index + 1);
    try {
      std::string line = prepareLine(lines[index]);
      cutAtHash(line);
      if (line.empty()) continue;
      LinePattern& value = constantValuePattern();
      LinePattern& reference = constantReferencePattern();
      // Tested before the line is matched, so once the limit is reached the next line with any
      // content ends the file, whatever its kind. The message does not depend on warnings.
      if (kept >= kMaxConstantEntries) {
        logWarningOnConsole("Lua: reading %s, line %i: more than %zu constants, the rest of the file skipped",
                            file, lineNumber, kMaxConstantEntries);
        return;
      }
      if (value.match(line)) {
        const std::string number = value.group(2);
        float result = 0;
        if (value.has(3)) {
          result = hexConstant(number);
        } else {
          result = static_cast<float>(platform::parseDoubleC(number.c_str()));
        }
        keep(value.group(1), result);
        ++kept;
      } else if (reference.match(line)) {
        const std::string target = reference.group(2);
        // The first entry of that name, in this file or an earlier one.
        const auto found = table->firstByName.find(target);
        if (found == table->firstByName.end()) {
          if (warnings)
            logInfo("Lua: Error reading %s, line %i: could not find %s", file, lineNumber,
                              target.c_str());
          continue;
        }
        keep(reference.group(1), table->entries[found->second].value);
        ++kept;
      } else if (warnings) {
        logInfo("Lua: Warning reading %s, line %i: could not process line", file, lineNumber);
      }
    } catch (const std::exception& e) {
      logInfo("Lua: Warning reading %s, exception while processing line %i: %s", file,
                        lineNumber, e.what());
    }
  }
}

void readConstantFile(std::vector<ConstantTable>& tables, const std::string& path,
                      const std::string& tableName, bool warnings) {
  std::string text;
  if (!readNameFile(path, text)) return;
  readConstantText(tables, text, path, tableName, warnings);
}

// "header_items.py" and "ID_items.py" both give "items" and so feed one table, while "notes.txt"
// gives "notes". The prefixed form allows a single dot, so "header_a.b.py" falls through and gives
// "header_a.b". A name without a dot is used whole.
std::string constantTableName(const std::string& fileName) {
  LinePattern& prefixed = prefixedFilePattern();
  if (prefixed.match(fileName)) return prefixed.group(2);
  const size_t dot = fileName.rfind('.');
  return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

namespace {

// Sub-folders deeper than this are not read.
constexpr int kMaxConstantFolderDepth = 16;

// What one read of a constants folder has seen and may still read.
struct ConstantFolderRead {
  std::vector<ConstantTable>& tables;
  bool warnings;
  // Every folder entered: one reached again (through a link back up, or
  // through two links to one folder) is not read again.
  std::set<std::pair<uint64_t, uint64_t>> visited;
  int64_t bytesLeft = kMaxConstantFolderBytes;
};

// The folder must end in a separator, as names are appended to it directly. The listing's order
// counts: a reference finds only constants that the same table got from earlier lines or files.
void readConstantFolderAt(ConstantFolderRead& read, const std::string& folder, int depth) {
  platform::FolderIdentity identity;
  if (!platform::folderIdentity(folder, identity)) return;
  // Marked as visited before its contents are read, so a link inside that leads back here ends the
  // recursion at once.
  if (!read.visited.emplace(identity.device, identity.number).second) return;
  for (const std::string& name : platform::listDirectory(folder, false)) {
    const std::string path = folder + name;
    if (platform::directoryExists(path)) {
      // The starting folder has depth 0. At depth 16 the files are still read but sub-folders are
      // passed over without a message.
      if (depth < kMaxConstantFolderDepth) readConstantFolderAt(read, path + "\\", depth + 1);
      continue;
    }
    std::string text;
    // The limit is the smaller of the per-file cap and what the folder has left. With 3 MiB left,
    // a 4 MiB file is skipped and costs nothing, so a 2 MiB file after it is still read.
    if (!readNameFile(path, text, std::min(kMaxModuleNameFileBytes, read.bytesLeft))) continue;
    read.bytesLeft -= static_cast<int64_t>(text.size());
    readConstantText(read.tables, text, path, constantTableName(name), read.warnings);
  }
}

}  // namespace

void readConstantFolder(std::vector<ConstantTable>& tables, const std::string& folder, bool warnings) {
  // The byte budget and visited set start afresh on each call, but entries already in tables still
  // count towards kMaxConstantEntries.
  ConstantFolderRead read{tables, warnings, {}, kMaxConstantFolderBytes};
  readConstantFolderAt(read, folder, 0);
}

void readGlobalVariableNamesText(std::unordered_map<std::string, int32_t>& out, std::string_view text) {
  const std::vector<std::string_view> lines = splitLines(text);
  for (size_t index = 0; index < lines.size(); ++index) {
    // An empty line gets no entry but still uses up its index: "a\n\nb" maps a to 0 and b to 2.
    // Names already in out are kept unless a line repeats them.
    if (lines[index].empty()) continue;
    out[std::string(lines[index])] = static_cast<int32_t>(index);
  }
}

void readGlobalVariableNamesFile(std::unordered_map<std::string, int32_t>& out, const std::string& path) {
  std::string text;
  if (!readNameFile(path, text)) return;
  readGlobalVariableNamesText(out, text);
}
