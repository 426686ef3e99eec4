// The module's texts that scripts name by number: the module strings
// (strings.txt) and the quick strings (quick_strings.txt), and the lookup
// getTextById that also reaches the string registers.
#pragma once

#include <cstdint>
#include <vector>

#include "base/engine_string.h"

class TextReader;

struct StringRecord {
  // Each '_' of the file's text is a ' ' here.
  EngineString text;
  // The language string id.
  EngineString id;

  // The language string of the id when the language has one, else the
  // record's own text.
  const EngineString& displayText() const;
};

extern std::vector<StringRecord> gStrings;
extern std::vector<StringRecord> gQuickStrings;

// The texts getTextById gives for a number outside its table.
extern const EngineString kUnexistingStringText;       // "Unexisting String!"
extern const EngineString kInvalidQuickStringText;     // "Invalid Quick-String!"
extern const EngineString kInvalidStringRegisterText;  // "Invalid String-register!"

// The text named by a number and an operand kind tag: tag 0 a string
// register (0-127), tag 22 a quick string, any other tag a module string.
// A number outside its table gives that table's fallback text. The reference
// stays valid until the table or the register changes.
const EngineString& getTextById(int32_t number, int32_t tag);

// Read an int count and that many records (id, then text) from the reader,
// replacing the table.
void readStringList(TextReader& reader);
void readQuickStringList(TextReader& reader);

// strings.txt has the module file header before its count; quick_strings.txt
// has none.
void loadStringsFile();
void loadQuickStringsFile();
