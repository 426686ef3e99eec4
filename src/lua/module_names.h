// The names a module's Lua scripts use for what arrives compiled as numbers:
// operation names (from msfiles\header_operations.py), constants tables (from
// every file under msfiles\) and global-variable names (from variables.txt).
//
// The readers take the files' text, so that they can be tried on any bytes;
// the file forms open the file first (a missing file reads as nothing). Every
// line stands alone: a bad line gives at most one log message and is skipped.
// Lines are matched whole against fixed patterns by PCRE2 (no recursion per
// character, bounded work per line), so no line, however long, can exhaust
// the stack.
//
// A file larger than kMaxModuleNameFileBytes is not read: it gives the
// warning "<path> is larger than 8388608 bytes" and reads as nothing.
//
// Messages (first %s the file's path):
//   "Lua: Error reading %s, line %i: undefined value"
//   "Lua: Error reading %s, line %i: invalid reference"
//   "Lua: Error reading %s, line %i: trying to extend a non-existing list"
//   "Lua: Warning reading %s, could not process line %i"
//   "Lua: Warning reading %s, exception while processing line %i: %s"
//   "Lua: Warning reading %s, trying to set flag %s for non-existing operation [%s]"
//   "Lua: Error reading %s, line %i: could not find %s"       (constants, warnings on)
//   "Lua: Warning reading %s, line %i: could not process line" (constants, warnings on)
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The most bytes of one name or constants file (the largest a module ships
// is well under a megabyte).
inline constexpr int64_t kMaxModuleNameFileBytes = int64_t{8} << 20;
// The most bytes of all the files of one constants folder together: a file
// past what is left is skipped with the warning "<path> is larger than <left>
// bytes" and then "<path> skipped: the constants files are limited to
// 33554432 bytes in all".
inline constexpr int64_t kMaxConstantFolderBytes = int64_t{32} << 20;
// The most constants kept over all tables: the line that would add one more
// gives the warning "Lua: reading <path>, line <n>: more than 500000
// constants, the rest of the file skipped" and the rest of that file is not read.
inline constexpr size_t kMaxConstantEntries = 500000;

// One operation: the opcode word as written (high bits included) and its
// flags.
struct OperationRecord {
  static constexpr uint16_t kDestination = 1;  // first operand is stored into
  static constexpr uint16_t kCanFail = 2;      // a condition that can fail
  uint32_t value = 0;
  uint16_t flags = 0;
};

struct ConstantEntry {
  std::string name;
  float value = 0;
};

// One table of game.const; entries in file order, duplicates kept.
// firstByName holds the index of the first entry of each name (what a
// reference to the name copies); readConstantText keeps both.
struct ConstantTable {
  std::string name;
  std::vector<ConstantEntry> entries;
  std::unordered_map<std::string, size_t> firstByName;
};

struct ModuleNames {
  // Name -> record; a name defined as another name shares its record.
  std::unordered_map<std::string, OperationRecord*> operations;
  std::deque<OperationRecord> operationRecords;  // owns the records
  // In the order the tables were first met.
  std::vector<ConstantTable> constants;
  std::unordered_map<std::string, int32_t> globalVariables;
  // Changes (to a number no names had before) whenever the operation names
  // do, so what was looked up under an older one is known stale.
  uint32_t generation = 0;

  void clear();
};

// header_operations.py: operation names, values and the flags of the lists
// lhs_operations, global_lhs_operations and can_fail_operations.
void readOperationNamesText(ModuleNames& names, std::string_view text, const std::string& path);
void readOperationNamesFile(ModuleNames& names, const std::string& path);

// One constants file into the table of that name (found or appended).
// Warnings are the two messages that bLuaDisableGameConstWarnings silences.
void readConstantText(std::vector<ConstantTable>& tables, std::string_view text,
                      const std::string& path, const std::string& tableName, bool warnings);
void readConstantFile(std::vector<ConstantTable>& tables, const std::string& path,
                      const std::string& tableName, bool warnings);
// Every file under a folder ('\\'-terminated logical path), sub-folders
// included, in name order, each folder read once however many links lead to
// it (device and file number tell); header_X.*, ID_X.* and module_X.* feed table X,
// any other file the table of its name up to the last '.'.
void readConstantFolder(std::vector<ConstantTable>& tables, const std::string& folder, bool warnings);
// The table a file of that name feeds.
std::string constantTableName(const std::string& fileName);

// variables.txt: each non-empty line, exactly as written, maps to its line
// index (from 0); a repeated name keeps its last index.
void readGlobalVariableNamesText(std::unordered_map<std::string, int32_t>& out, std::string_view text);
void readGlobalVariableNamesFile(std::unordered_map<std::string, int32_t>& out, const std::string& path);
