// The console line editor: the input line being typed, its cursor and the
// history of entered lines. It edits the line in place on the console with
// the BS character (8), which moves the console cursor one place left, and
// hands a finished line to its caller, which runs it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/engine_string.h"
#include "platform/terminal_keys.h"

class LineEditor {
 public:
  enum class Result {
    kNone,
    // Enter: the line went into the history, was trimmed and handed out
    // through submitted(); "\n" is already printed. The caller runs the
    // line, prints the reply and, while the server goes on, the prompt.
    kSubmit,
    // Esc: the line is empty; the caller clears the console window and
    // prints a fresh prompt.
    kClear,
  };

  // Handles one key. Console output is appended to out as UTF-8.
  Result handleKey(const platform::ConsoleKey& key, std::string& out);

  // The line of the last kSubmit, trimmed, in UTF-8.
  const EngineString& submitted() const { return submitted_; }

  const std::u16string& line() const { return line_; }
  int32_t cursor() const { return cursor_; }
  const std::vector<std::u16string>& history() const { return history_; }
  int32_t historyPosition() const { return historyPosition_; }

  // Whether a character may be typed into the line: letters and digits in
  // the wide-character sense, ' ', '_', '.' and '\\'.
  static bool isInsertable(uint32_t code);

 private:
  void editingKey(uint32_t scan, std::string& out);
  void backspace(std::string& out);
  void insert(char16_t c, std::string& out);
  void showHistoryEntry(std::string& out);
  void enter(std::string& out);

  std::u16string line_;
  int32_t cursor_ = 0;
  std::vector<std::u16string> history_;
  int32_t historyPosition_ = 0;
  EngineString submitted_;
};
