// The record count of a counted text file, bounded by what is left of the
// file, so that a damaged count can never make a reader allocate more than
// the file could describe.
#pragma once

#include <cstddef>
#include <cstdint>

class Stream;

// The most bytes the tables read from one data file may take in memory. A
// few tokens in the file can stand for a record of a kilobyte or more, so
// the bytes of the file alone do not bound what its tables take; nor does a
// bound on each count alone (16 factions of 3.5 million one-letter ranks
// are 112 MB of file and gigabytes of rank strings). So every count read from a
// file (its record count, the counts nested in its records, the statements
// of its blocks) adds the bytes its items take in memory to one total for
// the file, kept on its reader (Stream::tableBytes); a count that would take
// the total past the bound is refused before anything is allocated for it.
// The texts a file's tokens hold take no more than the file's own bytes
// besides.
constexpr size_t kRecordTableByteLimit = size_t{256} << 20;

// The most bytes a module's tables take together: every count read while a
// ModuleTableScope is open (the start's load of the module) adds to its
// total too.
constexpr size_t kModuleTableByteLimit = size_t{1} << 30;

// The bound a file's total is checked against on this thread now:
// kRecordTableByteLimit, or less while a RecordTableLimitScope is open.
size_t recordTableByteLimit();

class ModuleTableScope;

// Lowers the bound on this thread while it lives (never raises it; nests,
// and gives back what was before): a data reload passes what the script
// memory account has left, so the table it reads is refused before it is
// allocated when it would not fit; tests pass a small bound. The module
// scopes open meanwhile are set aside: a script's reload (main.lua runs
// during the module's load) is bounded by the script's memory, not by the
// module's total.
class RecordTableLimitScope {
 public:
  explicit RecordTableLimitScope(size_t bytes);
  ~RecordTableLimitScope();
  RecordTableLimitScope(const RecordTableLimitScope&) = delete;
  RecordTableLimitScope& operator=(const RecordTableLimitScope&) = delete;

 private:
  size_t previous_;
  ModuleTableScope* moduleTables_;
};

void chargeRecordTableBytes(const Stream& reader, int32_t count, size_t bytes);
size_t recordTableBytesLeft(const Stream& reader);

// The total of the module's tables while it lives: counts read on this
// thread meanwhile add to it and are refused past limit (nests: a count
// adds to every scope open). Tests pass a small limit.
class ModuleTableScope {
 public:
  explicit ModuleTableScope(size_t limit = kModuleTableByteLimit);
  ~ModuleTableScope();
  ModuleTableScope(const ModuleTableScope&) = delete;
  ModuleTableScope& operator=(const ModuleTableScope&) = delete;

  size_t used() const { return used_; }

 private:
  friend void chargeRecordTableBytes(const Stream& reader, int32_t count, size_t bytes);
  friend size_t recordTableBytesLeft(const Stream& reader);
  size_t limit_;
  size_t used_ = 0;
  ModuleTableScope* outer_;
};

// The one way a count read from a file reaches memory: checks count (a
// negative one is the fatal "Invalid record count %d in file: %s") and adds
// what count records of recordBytes each take to the file's total and the
// open module scopes'. A total that would pass its bound (the file's:
// recordTableByteLimit(); a module scope's: its limit) ends the start: the
// line kRecordTableBoundLine (the rule, on the console too), then the
// reader's error "Invalid record count %d in file: %s" as a start error
// (fatalStartError: no crash report, no relaunch; a data reload's fatal
// error hook turns it into the reload's script error).
void checkRecordTableBytes(const Stream& reader, int32_t count, size_t recordBytes);

// The same for bytes already worked out (a block's statements and
// operands): count is only the number the refusal names.
void chargeRecordTableBytes(const Stream& reader, int32_t count, size_t bytes);

// The bytes the reader's file may still add before a total passes its
// bound (the file's and every open module scope's).
size_t recordTableBytesLeft(const Stream& reader);

// The rule a refused count broke, said before the reader's error: the
// file's name, "this file" or "the module", and the bound.
inline constexpr char kRecordTableBoundLine[] =
    "%s: the tables read from %s would take more than %zu bytes in memory";

// Reads a record count from a text reader and checks it before the caller
// allocates anything for it:
// - a negative count is the fatal error "Invalid record count %d in file: %s";
// - every record takes at least minTokensPerRecord tokens, and every token
//   holds at least one byte above 32 (blanks and control bytes only separate
//   tokens), so a count larger than the non-blank bytes left can describe is
//   a file that ends early: the fatal "Unexpected End of File while reading
//   file: %s", the error reading its records would end with.
// - a count whose records at recordBytes each (the size of the record in
//   memory: the caller's sizeof) would pass recordTableByteLimit() is the
//   fatal "Invalid record count %d in file: %s" too.
// A file of blanks therefore holds room for no record at all, however long.
int32_t readRecordCount(Stream& reader, int32_t minTokensPerRecord, size_t recordBytes);

// The bytes above 32 from the reader's cursor to the end of its buffer: an
// upper bound on the tokens that can still be read.
int64_t tokenBytesLeft(const Stream& reader);
