#include "platform/terminal_keys.h"

namespace platform {
namespace {

void push(std::vector<ConsoleKey>& keys, KeyKind kind, uint32_t code) {
  keys.push_back(ConsoleKey{kind, code});
}

// The editing key of a cursor-key final byte (CSI or SS3 form); 0 for none.
uint32_t cursorKeyScan(uint8_t final) {
  switch (final) {
    case 'A': return kScanUp;
    case 'B': return kScanDown;
    case 'C': return kScanRight;
    case 'D': return kScanLeft;
    case 'H': return kScanHome;
    case 'F': return kScanEnd;
    default: return 0;
  }
}

}  // namespace

void KeyDecoder::feed(const char* bytes, size_t count, std::vector<ConsoleKey>& keys) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = static_cast<uint8_t>(bytes[i]);
    switch (state_) {
      case State::kGround:
        ground(byte, keys);
        break;
      case State::kEscape:
        if (byte == '[') {
          state_ = State::kCsi;
          paramLength_ = 0;
          paramOverflow_ = false;
        } else if (byte == 'O') {
          state_ = State::kSs3;
        } else {
          // ESC followed by an ordinary byte: the Esc key, then that byte.
          push(keys, KeyKind::kCharacter, kKeyEsc);
          state_ = State::kGround;
          ground(byte, keys);
        }
        break;
      case State::kCsi:
        if (byte >= 0x30 && byte <= 0x3F) {
          if (paramLength_ < sizeof(params_)) {
            params_[paramLength_++] = static_cast<char>(byte);
          } else {
            paramOverflow_ = true;
          }
        } else if (byte >= 0x20 && byte <= 0x2F) {
          // Intermediate bytes carry nothing the editor needs.
        } else if (byte == '[' && paramLength_ == 0) {
          // The Linux console's function keys: ESC [ [ A .. E.
          state_ = State::kCsiBracket;
        } else if (byte >= 0x40 && byte <= 0x7E) {
          state_ = State::kGround;
          if (!paramOverflow_) finishCsi(byte, keys);
        } else {
          // A control byte inside a sequence ends it unfinished.
          state_ = State::kGround;
          if (byte == 0x1B) {
            state_ = State::kEscape;
          } else {
            ground(byte, keys);
          }
        }
        break;
      case State::kCsiBracket:
        state_ = State::kGround;
        push(keys, KeyKind::kFunction, 0);
        break;
      case State::kSs3: {
        state_ = State::kGround;
        const uint32_t scan = cursorKeyScan(byte);
        if (scan != 0) {
          push(keys, KeyKind::kEditing, scan);
        } else if (byte >= 'P' && byte <= 'S') {
          push(keys, KeyKind::kFunction, 0);
        }
        break;
      }
    }
  }
}

void KeyDecoder::flush(std::vector<ConsoleKey>& keys) {
  if (state_ == State::kEscape) push(keys, KeyKind::kCharacter, kKeyEsc);
  state_ = State::kGround;
  paramLength_ = 0;
  paramOverflow_ = false;
}

void KeyDecoder::ground(uint8_t byte, std::vector<ConsoleKey>& keys) {
  const bool afterCr = afterCr_;
  afterCr_ = false;
  if (utf8Remaining_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      utf8Code_ = (utf8Code_ << 6) | (byte & 0x3F);
      if (--utf8Remaining_ == 0) {
        // Overlong forms and UTF-16 surrogate values are not characters.
        const bool valid = utf8Code_ >= utf8Min_ && utf8Code_ <= 0x10FFFF &&
                           (utf8Code_ < 0xD800 || utf8Code_ > 0xDFFF);
        if (valid) character(utf8Code_, keys);
      }
      return;
    }
    // A sequence cut short: drop it and read this byte afresh.
    utf8Remaining_ = 0;
  }
  if (byte < 0x80) {
    switch (byte) {
      case 0x1B:
        state_ = State::kEscape;
        return;
      case 0x7F:
      case 0x08:
        push(keys, KeyKind::kCharacter, kKeyBackspace);
        return;
      case '\r':
        afterCr_ = true;
        push(keys, KeyKind::kCharacter, kKeyEnter);
        return;
      case '\n':
        // CR LF is one Enter; a lone LF is Enter too.
        if (!afterCr) push(keys, KeyKind::kCharacter, kKeyEnter);
        return;
      default:
        character(byte, keys);
        return;
    }
  }
  if ((byte & 0xE0) == 0xC0) {
    utf8Code_ = byte & 0x1F;
    utf8Remaining_ = 1;
    utf8Min_ = 0x80;
  } else if ((byte & 0xF0) == 0xE0) {
    utf8Code_ = byte & 0x0F;
    utf8Remaining_ = 2;
    utf8Min_ = 0x800;
  } else if ((byte & 0xF8) == 0xF0) {
    utf8Code_ = byte & 0x07;
    utf8Remaining_ = 3;
    utf8Min_ = 0x10000;
  }
  // Any other byte (a stray continuation byte, 0xF8..0xFF) is dropped.
}

void KeyDecoder::finishCsi(uint8_t final, std::vector<ConsoleKey>& keys) {
  const uint32_t scan = cursorKeyScan(final);
  if (scan != 0) {
    // Modifiers ("1;5C" for Ctrl+Right) do not change the key.
    push(keys, KeyKind::kEditing, scan);
    return;
  }
  if (final == '~') {
    // The key number: the first parameter. Every key a terminal sends has a
    // number below 100, so a larger one names no key; the value stops growing
    // there, so that any run of digits (leading zeros included) is read
    // without overflow.
    constexpr uint32_t kNoKeyNumber = 1000;
    uint32_t number = 0;
    for (uint8_t i = 0; i < paramLength_ && params_[i] >= '0' && params_[i] <= '9'; ++i) {
      number = number * 10 + static_cast<uint32_t>(params_[i] - '0');
      if (number >= kNoKeyNumber) {
        number = kNoKeyNumber;
        break;
      }
    }
    switch (number) {
      case 1:
      case 7: push(keys, KeyKind::kEditing, kScanHome); return;
      case 4:
      case 8: push(keys, KeyKind::kEditing, kScanEnd); return;
      case 2: push(keys, KeyKind::kEditing, kScanInsert); return;
      case 3: push(keys, KeyKind::kEditing, kScanDelete); return;
      case 5: push(keys, KeyKind::kEditing, kScanPageUp); return;
      case 6: push(keys, KeyKind::kEditing, kScanPageDown); return;
      default: push(keys, KeyKind::kFunction, 0); return;
    }
  }
  if ((final >= 'P' && final <= 'S') || final == 'Z') {
    push(keys, KeyKind::kFunction, 0);
  }
  // Any other sequence (reports, mouse) is not a key.
}

void KeyDecoder::character(uint32_t code, std::vector<ConsoleKey>& keys) {
  push(keys, KeyKind::kCharacter, code);
}

}  // namespace platform
