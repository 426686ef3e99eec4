// The key decoder (terminal bytes -> keys) and the line editor, checked on
// what a terminal would show: a small screen model applies the editor's
// output (characters, BS, line feeds) to one line with a cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/line_editor.h"
#include "platform/process.h"
#include "platform/terminal_keys.h"

namespace {

using platform::ConsoleKey;
using platform::KeyDecoder;
using platform::KeyKind;

ConsoleKey chr(uint32_t c) { return ConsoleKey{KeyKind::kCharacter, c}; }
ConsoleKey edit(uint32_t scan) { return ConsoleKey{KeyKind::kEditing, scan}; }
const ConsoleKey kFunctionKey{KeyKind::kFunction, 0};

std::vector<ConsoleKey> decode(const std::string& bytes, bool flush = true) {
  KeyDecoder decoder;
  std::vector<ConsoleKey> keys;
  decoder.feed(bytes.data(), bytes.size(), keys);
  if (flush) decoder.flush(keys);
  return keys;
}

// The input line as a terminal shows it: the text after the prompt and the
// cursor column within it. A line feed starts a new, empty line.
struct Screen {
  std::u32string text;
  size_t cursor = 0;

  void apply(const std::string& out) {
    for (size_t i = 0; i < out.size();) {
      const unsigned char b = static_cast<unsigned char>(out[i]);
      char32_t c = b;
      size_t length = 1;
      if (b >= 0xE0) {
        c = ((b & 0x0F) << 12) | ((out[i + 1] & 0x3F) << 6) | (out[i + 2] & 0x3F);
        length = 3;
      } else if (b >= 0xC0) {
        c = ((b & 0x1F) << 6) | (out[i + 1] & 0x3F);
        length = 2;
      }
      i += length;
      if (c == 8) {
        if (cursor > 0) --cursor;
      } else if (c == '\n') {
        text.clear();
        cursor = 0;
      } else {
        if (cursor < text.size()) {
          text[cursor] = c;
        } else {
          text.push_back(c);
        }
        ++cursor;
      }
    }
  }
  // The text without trailing blanks (wiped places stay blank on a screen).
  std::string shown() const {
    std::string s;
    for (char32_t c : text) s.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

class Editor : public ::testing::Test {
 protected:
  void SetUp() override { platform::initProcessLocale(); }

  LineEditor::Result press(const ConsoleKey& key) {
    std::string out;
    const LineEditor::Result result = editor.handleKey(key, out);
    screen.apply(out);
    return result;
  }
  void type(const std::string& text) {
    for (char c : text) press(chr(static_cast<unsigned char>(c)));
  }
  // Types the bytes through the decoder, as they come from a terminal.
  void typeBytes(const std::string& bytes) {
    for (const ConsoleKey& key : decode(bytes)) press(key);
  }
  std::string enter() {
    EXPECT_EQ(press(chr(13)), LineEditor::Result::kSubmit);
    return editor.submitted().str();
  }

  LineEditor editor;
  Screen screen;
};

TEST(KeyDecoder, LongKeyNumbersNameNoKey) {
  struct Case {
    const char* bytes;
    std::vector<ConsoleKey> keys;
  };
  const Case cases[] = {
      // Leading zeros keep the number what it is.
      {"\x1b[0000000003~", {edit(0x53)}},
      {"\x1b[000000000000003~", {edit(0x53)}},
      // Numbers of ten digits and more, including ones that a 32-bit
      // number would wrap onto a key (2^32 + 3 onto Delete).
      {"\x1b[9999999999~", {kFunctionKey}},
      {"\x1b[4294967299~", {kFunctionKey}},
      {"\x1b[2147483648~", {kFunctionKey}},
      {"\x1b[999~x", {kFunctionKey, chr('x')}},
      // Longer than the sequence's parameter room: not a key at all.
      {"\x1b[99999999999999999999~x", {chr('x')}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(KeyDecoder, TerminalSequencesGiveTheConsoleKeyCodes) {
  struct Case {
    const char* bytes;
    std::vector<ConsoleKey> keys;
  };
  const Case cases[] = {
      {"a1 ", {chr('a'), chr('1'), chr(' ')}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {edit(0x48), edit(0x50), edit(0x4D), edit(0x4B)}},
      {"\x1bOA\x1bOD", {edit(0x48), edit(0x4B)}},
      {"\x1b[H\x1b[F\x1bOH\x1bOF", {edit(0x47), edit(0x4F), edit(0x47), edit(0x4F)}},
      {"\x1b[1~\x1b[7~\x1b[4~\x1b[8~", {edit(0x47), edit(0x47), edit(0x4F), edit(0x4F)}},
      {"\x1b[3~\x1b[5~\x1b[6~\x1b[2~", {edit(0x53), edit(0x49), edit(0x51), edit(0x52)}},
      // Modifiers do not change the key.
      {"\x1b[1;5C\x1b[3;2~", {edit(0x4D), edit(0x53)}},
      // Function keys in their several forms carry no action.
      {"\x1bOP\x1b[15~\x1b[[A\x1b[Z", {kFunctionKey, kFunctionKey, kFunctionKey, kFunctionKey}},
      // Backspace arrives as DEL or BS; Enter as CR, LF or CR LF (one key).
      {"\x7f\x08", {chr(8), chr(8)}},
      {"\r\n\n\r", {chr(13), chr(13), chr(13)}},
      // A lone ESC (once the input is quiet) is the Esc key; ESC before an
      // ordinary byte is Esc and that byte.
      {"\x1b", {chr(27)}},
      {"\x1bx", {chr(27), chr('x')}},
      // Sequences that are no keys are dropped.
      {"\x1b[?25h\x1b[0n", {}},
      // UTF-8 text becomes code points; broken UTF-8 is dropped.
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", {chr(0xE9), chr(0x20AC), chr(0x1F600)}},
      {"\xc3(\x80\xc0\xaf\xed\xa0\x80z", {chr('('), chr('z')}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(KeyDecoder, SequencesCutBetweenReadsAreFinishedByTheNextRead) {
  const std::string bytes = "\x1b[3~\xc3\xa9\x1bOH\r\n";
  KeyDecoder decoder;
  std::vector<ConsoleKey> keys;
  for (char b : bytes) {
    decoder.feed(&b, 1, keys);
  }
  const std::vector<ConsoleKey> expected = {edit(0x53), chr(0xE9), edit(0x47), chr(13)};
  EXPECT_EQ(keys, expected);
  EXPECT_FALSE(decoder.escapePending());

  // An ESC is not a key until the caller says the input went quiet.
  keys.clear();
  decoder.feed("\x1b", 1, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.escapePending());
  decoder.feed("[", 1, keys);
  decoder.flush(keys);
  EXPECT_TRUE(keys.empty()) << "an unfinished sequence is dropped";
}

TEST(KeyDecoder, OverlongParametersAreDroppedNotStored) {
  std::string bytes = "\x1b[";
  bytes.append(1000, '1');
  bytes.append("~x");
  EXPECT_EQ(decode(bytes), std::vector<ConsoleKey>{chr('x')});
}

TEST_F(Editor, TypingABLeftXShowsAxbAndSendsIt) {
  typeBytes("ab\x1b[Dx");
  EXPECT_EQ(screen.shown(), "axb");
  EXPECT_EQ(screen.cursor, 2u);
  EXPECT_EQ(editor.cursor(), 2);
  EXPECT_EQ(enter(), "axb");
  EXPECT_EQ(screen.shown(), "") << "Enter prints a line feed";
}

TEST_F(Editor, EditingKeysKeepScreenAndLineTogether) {
  struct Case {
    const char* bytes;
    const char* shown;
    int32_t cursor;
  };
  const Case cases[] = {
      {"hello\x1b[H", "hello", 0},
      {"hello\x1b[H\x1b[F", "hello", 5},
      {"hello\x1b[H\x1b[3~", "ello", 0},
      {"hello\x1b[D\x1b[D\x1b[3~", "helo", 3},
      {"hello\x7f", "hell", 4},
      {"hello\x1b[D\x1b[D\x7f", "helo", 2},
      {"hello\x1b[H\x7f\x1b[D", "hello", 0},
      {"hi\x1b[C\x1b[3~", "hi", 2},
      {"hello\x1b[H\x1b[C\x1b[C", "hello", 2},
      {"ab\x1b[HZ", "Zab", 1},
  };
  for (const Case& c : cases) {
    editor = LineEditor();
    screen = Screen();
    typeBytes(c.bytes);
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(screen.shown(), c.shown);
    EXPECT_EQ(static_cast<int32_t>(screen.cursor), c.cursor);
    EXPECT_EQ(editor.cursor(), c.cursor);
    std::u16string expected;
    for (const char* p = c.shown; *p != 0; ++p) expected.push_back(static_cast<char16_t>(*p));
    EXPECT_EQ(editor.line(), expected);
  }
}

TEST_F(Editor, OnlyLettersDigitsAndFourSignsAreTyped) {
  type("a-b:c\"d_e.f\\g h\tI");
  typeBytes("\xc3\xa9\xf0\x9f\x98\x80");  // é kept; a character beyond 16 bits dropped
  EXPECT_EQ(editor.line(), u"abcd_e.f\\g hI\u00e9");
  EXPECT_EQ(enter(), "abcd_e.f\\g hI\xc3\xa9");
}

TEST_F(Editor, EnterTrimsTheLineButTheHistoryKeepsItAsTyped) {
  type("  get_port  ");
  EXPECT_EQ(enter(), "get_port");
  EXPECT_EQ(enter(), "") << "an empty line is sent too";
  ASSERT_EQ(editor.history().size(), 2u);
  EXPECT_EQ(editor.history()[0], u"  get_port  ");
  EXPECT_EQ(editor.history()[1], u"");
  EXPECT_EQ(editor.cursor(), 0);
}

TEST_F(Editor, HistoryWalksWithUpDownAndPages) {
  press(edit(0x48));
  EXPECT_EQ(editor.historyPosition(), 0) << "Up on an empty history does nothing";
  for (const char* line : {"a", "b", "c"}) {
    type(line);
    enter();
  }
  press(edit(0x48));
  EXPECT_EQ(screen.shown(), "c");
  press(edit(0x48));
  EXPECT_EQ(screen.shown(), "b");
  press(edit(0x50));
  EXPECT_EQ(screen.shown(), "c");
  press(edit(0x50));
  EXPECT_EQ(screen.shown(), "") << "Down at position 1 shows an empty line";
  EXPECT_EQ(editor.historyPosition(), 0);

  type("longer text");
  press(edit(0x4B));
  press(edit(0x4B));
  press(edit(0x48));
  EXPECT_EQ(screen.shown(), "c") << "the longer line is wiped from the screen";
  EXPECT_EQ(screen.cursor, 1u);
  EXPECT_EQ(editor.line(), u"c");

  type("d");
  enter();  // 4 entries: a, b, c, cd
  press(edit(0x49));
  EXPECT_EQ(editor.historyPosition(), 4);
  EXPECT_EQ(screen.shown(), "a") << "Page Up from position 0 reaches the oldest entry";
  press(edit(0x51));
  EXPECT_EQ(editor.historyPosition(), 0);
  EXPECT_EQ(screen.shown(), "");
}

TEST_F(Editor, EscEmptiesTheLineAndLeavesTheScreenToTheCaller) {
  type("abc");
  press(edit(0x48));
  std::string out;
  EXPECT_EQ(editor.handleKey(chr(27), out), LineEditor::Result::kClear);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(editor.line().empty());
  EXPECT_EQ(editor.cursor(), 0);
  EXPECT_EQ(editor.historyPosition(), 0);
}

TEST_F(Editor, FunctionKeysAndUnknownEditingKeysDoNothing) {
  type("ab");
  std::string out;
  EXPECT_EQ(editor.handleKey(kFunctionKey, out), LineEditor::Result::kNone);
  EXPECT_EQ(editor.handleKey(edit(0x52), out), LineEditor::Result::kNone);
  EXPECT_EQ(out, "");
  EXPECT_EQ(editor.line(), u"ab");
}

}  // namespace
