/*
 * Turns each key into a change of line_ and a matching run of characters and BS bytes in out, so
 * that the console never has to be redrawn as a whole. The rule shared by the editing steps is
 * that the console cursor stands cursor_ characters after the start of the line, with cursor_
 * between 0 and the line's length. Printing moves it right, so a step that reprints the tail must
 * step back over it. This counts one console column for each UTF-16 unit.
 */
#include "core/line_editor.h"

#include <algorithm>
#include <cwctype>

namespace {

constexpr char kBackspaceChar = 8;

// Writes one UTF-16 unit as one to three UTF-8 bytes; 0xE9, for example, becomes C3 A9.
void putChar(std::string& out, char16_t c) {
  const uint32_t code = c;
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

void putChars(std::string& out, const std::u16string& text, int32_t from) {
  for (size_t i = static_cast<size_t>(from); i < text.size(); ++i) putChar(out, text[i]);
}

void putBackspaces(std::string& out, int32_t count) {
  // The guard matters for a negative count, which the cast would turn into a huge length.
  if (count > 0) out.append(static_cast<size_t>(count), kBackspaceChar);
}

bool isWideSpace(char16_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

}  // namespace

bool LineEditor::isInsertable(uint32_t code) {
  // One wide character of the line holds one UTF-16 unit.
  if (code == 0 || code > 0xFFFF) return false;
  if (code == ' ' || code == '_' || code == '.' || code == '\\') return true;
  // The answer for letters outside ASCII depends on the C locale in force.
  return std::iswalnum(static_cast<wint_t>(code)) != 0;
}

LineEditor::Result LineEditor::handleKey(const platform::ConsoleKey& key, std::string& out) {
  switch (key.kind) {
    case platform::KeyKind::kFunction:
      return Result::kNone;
    case platform::KeyKind::kEditing:
      editingKey(key.code, out);
      return Result::kNone;
    case platform::KeyKind::kCharacter:
      break;
  }
  switch (key.code) {
    case platform::kKeyBackspace:
      backspace(out);
      return Result::kNone;
    case platform::kKeyEnter:
      enter(out);
      return Result::kSubmit;
    case platform::kKeyEsc:
      line_.clear();
      historyPosition_ = 0;
      cursor_ = 0;
      return Result::kClear;
    default:
      if (isInsertable(key.code)) insert(static_cast<char16_t>(key.code), out);
      return Result::kNone;
  }
}

void LineEditor::editingKey(uint32_t scan, std::string& out) {
  const int32_t length = static_cast<int32_t>(line_.size());
  const int32_t historySize = static_cast<int32_t>(history_.size());
  switch (scan) {
    case platform::kScanHome:
      putBackspaces(out, cursor_);
      cursor_ = 0;
      break;
    case platform::kScanEnd:
      putChars(out, line_, cursor_);
      cursor_ = length;
      break;
    case platform::kScanLeft:
      if (cursor_ > 0) {
        out.push_back(kBackspaceChar);
        --cursor_;
      }
      break;
    case platform::kScanRight:
      if (cursor_ < length) {
        putChar(out, line_[static_cast<size_t>(cursor_)]);
        ++cursor_;
      }
      break;
    case platform::kScanDelete:
      if (cursor_ < length) {
        line_.erase(static_cast<size_t>(cursor_), 1);
        // The blank covers the old last character, and the extra step back accounts for it.
        // Deleting "b" from "abcd" at cursor 1 prints "cd " and then 3 backspaces.
        putChars(out, line_, cursor_);
        out.push_back(' ');
        putBackspaces(out, static_cast<int32_t>(line_.size()) - cursor_ + 1);
      }
      break;
    case platform::kScanUp:
      // The position counts back from the newest entry: 1 is the newest, historySize the oldest,
      // and 0 an empty line. Text typed but not entered is not kept when browsing starts.
      if (historyPosition_ < historySize) {
        ++historyPosition_;
        showHistoryEntry(out);
      }
      break;
    case platform::kScanPageUp:
      if (historyPosition_ < historySize) {
        // With 4 entries, a jump from 0 stops at 4, the oldest.
        historyPosition_ = std::min(historyPosition_ + 10, historySize);
        showHistoryEntry(out);
      }
      break;
    case platform::kScanDown:
      if (historyPosition_ > 0) {
        --historyPosition_;
        showHistoryEntry(out);
      }
      break;
    case platform::kScanPageDown:
      if (historyPosition_ > 0) {
        historyPosition_ = std::max(historyPosition_ - 10, 0);
        showHistoryEntry(out);
      }
      break;
    default:
      break;
  }
}

void LineEditor::showHistoryEntry(std::string& out) {
  // Blank out the rest of the shown line, then wipe it from its end back to
  // its start.
  const int32_t length = static_cast<int32_t>(line_.size());
  if (length > cursor_) out.append(static_cast<size_t>(length - cursor_), ' ');
  for (int32_t i = 0; i < length; ++i) out.append("\b \b");
  if (historyPosition_ == 0) {
    line_.clear();
  } else {
    // The callers keep the position within 1 to the history's size here, so the index is valid:
    // with 5 entries, position 1 reads index 4.
    line_ = history_[history_.size() - static_cast<size_t>(historyPosition_)];
  }
  putChars(out, line_, 0);
  cursor_ = static_cast<int32_t>(line_.size());
}

void LineEditor::backspace(std::string& out) {
  if (cursor_ <= 0) return;
  --cursor_;
  line_.erase(static_cast<size_t>(cursor_), 1);
  // The console steps left first, onto the erased character, and the tail is printed over it. For
  // "abc" at cursor 2 this gives a backspace, "c " and 2 backspaces.
  out.push_back(kBackspaceChar);
  putChars(out, line_, cursor_);
  out.push_back(' ');
  putBackspaces(out, static_cast<int32_t>(line_.size()) - cursor_ + 1);
}

void LineEditor::insert(char16_t c, std::string& out) {
  line_.insert(static_cast<size_t>(cursor_), 1, c);
  ++cursor_;
  putChar(out, c);
  putChars(out, line_, cursor_);
  putBackspaces(out, static_cast<int32_t>(line_.size()) - cursor_);
}

void LineEditor::enter(std::string& out) {
  // The history takes the line untrimmed, empty and repeated lines included.
  history_.push_back(line_);
  size_t begin = 0;
  size_t end = line_.size();
  while (begin < end && isWideSpace(line_[begin])) ++begin;
  while (end > begin && isWideSpace(line_[end - 1])) --end;
  out.push_back('\n');
  // A line of blanks only leaves begin equal to end and submits an empty text. The copy must be
  // taken before line_ is cleared.
  submitted_.assignWide(line_.substr(begin, end - begin));
  line_.clear();
  cursor_ = 0;
  historyPosition_ = 0;
}
