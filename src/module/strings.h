// The module's texts that scripts name by number: the module strings
// (strings.txt) and the quick strings (quick_strings.txt), and the lookup
// getTextById that also reaches the string registers.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/engine_string.h"

class TextReader;

// A table of records, each a language string id and its text. The bytes of
// every record live in one arena and a record is four numbers into it, so a
// table of a million texts is one block, not two million allocations. A table
// read from a file keeps the file's own bytes as its arena.
class StringTable {
 public:
  size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  // Empties the table and frees its arena.
  void clear();

  // The views stay valid until the table changes.
  std::string_view id(size_t index) const;
  // Each '_' of the file's text is a ' ' here.
  std::string_view text(size_t index) const;
  // The language string of the id when the language has one, else the
  // record's own text.
  std::string_view displayText(size_t index) const;

  // Appends a record, copying both texts as they are.
  void add(std::string_view id, std::string_view text);

  // Reads an int count and that many records (id, then text) from the
  // reader, replacing the table. The table takes over the reader's buffer as
  // its arena (the texts' underscores become spaces in place); the reader is
  // left a buffer of just its unread rest, so reading on works as before.
  void read(TextReader& reader);

 private:
  struct Record {
    uint32_t idBegin;
    uint32_t idLength;
    uint32_t textBegin;
    uint32_t textLength;
  };

  std::string_view at(uint32_t begin, uint32_t length) const {
    return std::string_view(arena_.data() + begin, length);
  }

  EngineString arena_;
  std::vector<Record> records_;
};

extern StringTable gStrings;
extern StringTable gQuickStrings;

// The texts getTextById gives for a number outside its table.
extern const EngineString kUnexistingStringText;       // "Unexisting String!"
extern const EngineString kInvalidQuickStringText;     // "Invalid Quick-String!"
extern const EngineString kInvalidStringRegisterText;  // "Invalid String-register!"

// The text named by a number and an operand kind tag: tag 0 a string
// register (0-127), tag 22 a quick string, any other tag a module string.
// A number outside its table gives that table's fallback text. The view
// stays valid until the table or the register changes.
std::string_view getTextById(int32_t number, int32_t tag);

// Read an int count and that many records (id, then text) from the reader,
// replacing the table.
void readStringList(TextReader& reader);
void readQuickStringList(TextReader& reader);

// strings.txt has the module file header before its count; quick_strings.txt
// has none.
void loadStringsFile();
void loadQuickStringsFile();
