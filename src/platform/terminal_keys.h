// The console's key decoder: turns the bytes a terminal sends (UTF-8 text,
// control characters and escape sequences) into the key codes the line
// editor works with.
//
// The codes are those of a console keyboard: a plain character (8 is
// Backspace, 13 Enter, 27 Esc), an editing-block key with its scan code
// (0x47 Home, 0x48 Up, 0x49 Page Up, 0x4B Left, 0x4D Right, 0x4F End,
// 0x50 Down, 0x51 Page Down, 0x52 Insert, 0x53 Delete), or a function key,
// which carries no action.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

enum class KeyKind : uint8_t {
  kCharacter,  // code: a Unicode code point (8 Backspace, 13 Enter, 27 Esc)
  kEditing,    // code: the scan code of the editing-block key
  kFunction,   // F1..F12 and other keys without an action; code: 0
};

struct ConsoleKey {
  KeyKind kind = KeyKind::kCharacter;
  uint32_t code = 0;

  bool operator==(const ConsoleKey& other) const {
    return kind == other.kind && code == other.code;
  }
};

inline constexpr uint32_t kKeyBackspace = 8;
inline constexpr uint32_t kKeyEnter = 13;
inline constexpr uint32_t kKeyEsc = 27;

inline constexpr uint32_t kScanHome = 0x47;
inline constexpr uint32_t kScanUp = 0x48;
inline constexpr uint32_t kScanPageUp = 0x49;
inline constexpr uint32_t kScanLeft = 0x4B;
inline constexpr uint32_t kScanRight = 0x4D;
inline constexpr uint32_t kScanEnd = 0x4F;
inline constexpr uint32_t kScanDown = 0x50;
inline constexpr uint32_t kScanPageDown = 0x51;
inline constexpr uint32_t kScanInsert = 0x52;
inline constexpr uint32_t kScanDelete = 0x53;

// A byte-at-a-time decoder. Input may arrive in any pieces: a sequence cut
// between two reads is finished by the next feed. A lone ESC byte is only
// known to be the Esc key once the input has gone quiet: the caller then
// calls flush().
class KeyDecoder {
 public:
  // Decodes the bytes and appends the finished keys.
  void feed(const char* bytes, size_t count, std::vector<ConsoleKey>& keys);
  // The input has gone quiet: a pending ESC becomes the Esc key; any other
  // unfinished sequence is dropped.
  void flush(std::vector<ConsoleKey>& keys);
  // True while an escape sequence has begun and is not finished.
  bool escapePending() const { return state_ != State::kGround; }

 private:
  enum class State : uint8_t { kGround, kEscape, kCsi, kCsiBracket, kSs3 };

  void ground(uint8_t byte, std::vector<ConsoleKey>& keys);
  void finishCsi(uint8_t final, std::vector<ConsoleKey>& keys);
  void character(uint32_t code, std::vector<ConsoleKey>& keys);

  State state_ = State::kGround;
  // Parameter bytes of a control sequence (digits and ';'), bounded.
  char params_[16] = {};
  uint8_t paramLength_ = 0;
  bool paramOverflow_ = false;
  // UTF-8 decoding: the code point so far and the continuation bytes
  // still expected.
  uint32_t utf8Code_ = 0;
  uint8_t utf8Remaining_ = 0;
  uint32_t utf8Min_ = 0;
  // A CR was the last byte: an LF right after it is part of the same Enter.
  bool afterCr_ = false;
};

}  // namespace platform
