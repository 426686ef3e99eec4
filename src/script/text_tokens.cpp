#include "script/text_tokens.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_string.h"
#include "platform/byte_scan.h"
#include "script/registers.h"
#include "script/script_error.h"
#include "script/text_limits.h"
#include "script/text_registers.h"

PlayerTroopQuery gPlayerTroopQuery = nullptr;

namespace {

// Adds a decimal digit to a register number; a number past the registers
// stays at kRegisterCount, so any count of digits (leading zeros included)
// reads without overflow.
inline int32_t appendRegisterDigit(int32_t value, char digit) {
  const int32_t next = value * 10 + (digit - '0');
  return next < kRegisterCount ? next : kRegisterCount;
}

// A register number: one or more decimal digits forming 0-127.
bool parseRegisterIndex(std::string_view digits, int32_t& n) {
  if (digits.empty()) return false;
  int32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = appendRegisterDigit(value, c);
  }
  if (value >= kRegisterCount) return false;
  n = value;
  return true;
}

// The place of c in a token's text, or npos. A long text goes to the
// library's search: a token's text can be long (an invalid token wraps every
// token nested in it), and a deeply nested text searches it once per level.
// Most tokens are a few bytes, read here without a call.
size_t findInToken(std::string_view text, char c) {
  if (text.size() > 32) return text.find(c);
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == c) return k;
  }
  return std::string_view::npos;
}

// The byte compares below take their lengths from literals, so that the
// compiler turns each into a load and a compare instead of a library call.
template <size_t N>
bool startsWith(std::string_view text, const char (&prefix)[N]) {
  return text.size() >= N - 1 && std::memcmp(text.data(), prefix, N - 1) == 0;
}
template <size_t N>
bool equals(std::string_view text, const char (&literal)[N]) {
  return text.size() == N - 1 && std::memcmp(text.data(), literal, N - 1) == 0;
}
// text's first k bytes (all of it when k is past the end), and the bytes
// from k on (k <= text.size()), without the library's range check.
std::string_view head(std::string_view text, size_t k) {
  return std::string_view(text.data(), k < text.size() ? k : text.size());
}
std::string_view from(std::string_view text, size_t k) {
  return std::string_view(text.data() + k, text.size() - k);
}

// What the token rules give for one token.
enum class TokenKind {
  // The expansion is `text`; "^" in it becomes a line feed.
  Text,
  // The expansion is `text`, a part of the token's own text.
  PartOfToken,
  // "INVALID TOKEN: <t>", left as it is.
  Invalid,
};

struct TokenResult {
  TokenKind kind = TokenKind::Text;
  std::string_view text;
  char number[24] = {};
  EngineString troopName;
};

constexpr std::string_view kInvalidPrefix = "INVALID TOKEN: <";

// The tokens most texts use, read without the other rules' checks.
enum class QuickToken {
  // None of the three below: the remaining rules decide.
  None,
  // regN: register N as a number.
  Number,
  // regN?a:b: a or b, a part of the token's own text.
  Choice,
  // sN: string register N's text.
  StringRegister,
};

// Reads t as regN, regN?a:b or sN (number or text filled accordingly). The
// rules that come before these in the order ("***", "!") never match a
// text they accept, and a text they reject falls through to the later rules.
__attribute__((always_inline)) inline QuickToken readQuickToken(std::string_view t, int64_t& number,
                                                              std::string_view& text) {
  int32_t n = 0;
  if (startsWith(t, "s")) {
    if (!parseRegisterIndex(from(t, 1), n)) return QuickToken::None;
    text = gStringRegisters[n].view();
    return QuickToken::StringRegister;
  }
  if (!startsWith(t, "reg")) return QuickToken::None;
  // The register number runs up to the first "?" (or the end) and is one
  // or more digits: the byte after them must be the end or the "?".
  const std::string_view rest = from(t, 3);
  size_t k = 0;
  while (k < rest.size() && rest[k] >= '0' && rest[k] <= '9') {
    n = appendRegisterDigit(n, rest[k]);
    ++k;
  }
  if (k == 0 || n >= kRegisterCount) return QuickToken::None;
  if (k == rest.size()) {
    number = gRegisters[n];
    return QuickToken::Number;
  }
  if (rest[k] != '?') return QuickToken::None;
  const std::string_view choice = from(rest, k + 1);
  const size_t colon = findInToken(choice, ':');
  if (colon == std::string_view::npos) return QuickToken::None;
  text = gRegisters[n] != 0 ? head(choice, colon) : from(choice, colon + 1);
  return QuickToken::Choice;
}

// The rules after the quick ones: the player's name, the gender choice and
// the invalid token.
void applyTroopRules(std::string_view t, TokenResult& r) {
  const size_t slash = findInToken(t, '/');
  const bool isName = equals(t, "playername");
  if (isName || slash != std::string_view::npos) {
    int32_t skin = 0;
    const bool hasTroop = gPlayerTroopQuery != nullptr && gPlayerTroopQuery(r.troopName, skin);
    if (isName) {
      r.text = hasTroop ? r.troopName.view() : std::string_view();
      return;
    }
    r.kind = TokenKind::PartOfToken;
    r.text = hasTroop && skin == 1 ? from(t, slash + 1) : head(t, slash);
    return;
  }
  r.kind = TokenKind::Invalid;
}

// Applies the token rules to t, whose nested pairs (rule 2) are already
// expanded.
void applyTokenRules(std::string_view t, bool hadNestedPairs, TokenResult& r) {
  r.kind = TokenKind::Text;
  r.text = {};
  if (!hadNestedPairs && (equals(t, "***") || equals(t, "!"))) return;
  int64_t number = 0;
  switch (readQuickToken(t, number, r.text)) {
    case QuickToken::Number: {
      const auto end = std::to_chars(r.number, r.number + sizeof r.number, number).ptr;
      r.text = std::string_view(r.number, static_cast<size_t>(end - r.number));
      return;
    }
    case QuickToken::Choice:
      r.kind = TokenKind::PartOfToken;
      return;
    case QuickToken::StringRegister:
      return;
    case QuickToken::None:
      break;
  }
  applyTroopRules(t, r);
}

void caretsToLineFeeds(char* p, size_t n) {
  for (char* end = p + n; (p = static_cast<char*>(std::memchr(p, '^', static_cast<size_t>(end - p)))) != nullptr; ++p) {
    *p = '\n';
  }
}

// One open brace. Its token's text so far (nested pairs already expanded)
// is buf[textStart, next frame's gapStart or the end); the kInvalidPrefix
// bytes before it are kept free so that an invalid token is wrapped in
// place, without a copy.
struct Frame {
  size_t gapStart = 0;
  size_t textStart = 0;
  bool hadNestedPairs = false;
};

// The scratch state of the expander, kept between calls so that a run
// allocates only when a text is larger than any before it.
struct Scratch {
  std::vector<Frame> frames;
  std::string buf;
  bool busy = false;
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

// Bytes moved or scanned while closing tokens, beyond which an expansion
// stops: tokens that each pass a long part of their text outward cost the
// length times the depth.
constexpr int64_t kWorkLimit = 16 * static_cast<int64_t>(kMaxScriptTextBytes);

// The expansion engine: level 0 is the output, each open brace pushes a
// frame, each closing brace pops one and leaves its expansion in the text of
// the level below. No recursion: any nesting depth costs heap, not stack.
class Expander {
 public:
  Expander(Scratch& s, EngineString& output, bool escape) : s_(s), out_(output), escape_(escape) {
    s_.frames.clear();
    s_.buf.clear();
  }

  // Expands input. With base 1 the input is one token's text: frame 0 is
  // open from the start and a "}" at that level is an ordinary character.
  void run(std::string_view input, size_t base) {
    if (base == 1) openFrame();
    const size_t n = input.size();
    // The next "{", "}" and "^" at or after the reading position, each found
    // again only once reading has passed it: every byte is scanned at most
    // once per character.
    size_t nextOpen = 0;
    size_t nextClose = 0;
    size_t nextCaret = 0;
    bool first = true;
    const auto next = [&](size_t& cached, char c, size_t from) {
      if (first || cached < from) {
        const void* p = std::memchr(input.data() + from, c, n - from);
        cached = p == nullptr ? n : static_cast<size_t>(static_cast<const char*>(p) - input.data());
      }
      return cached;
    };
    size_t i = 0;
    while (i < n && !stopped()) {
      const size_t depth = s_.frames.size();
      // A "}" with no token open, and a "^" inside a token, are ordinary
      // characters.
      size_t j = next(nextOpen, '{', i);
      const size_t close = next(nextClose, '}', i);
      const size_t caret = next(nextCaret, '^', i);
      first = false;
      if (depth > base && close < j) j = close;
      if (depth == 0 && caret < j) j = caret;
      if (j > i) {
        const std::string_view run = input.substr(i, j - i);
        if (depth == 0) {
          appendOutput(run, false);
        } else {
          s_.buf.append(run.substr(0, take(run.size())));
        }
        i = j;
        continue;
      }
      const char c = input[i];
      if (c == '{') {
        openFrame();
      } else if (c == '}') {
        closeFrame();
      } else {
        appendOutput(std::string_view("\n", 1), false);
      }
      ++i;
    }
    if (stopped() || s_.frames.empty()) return;
    // Braces left open: the outermost one's token runs to the end of the
    // text; those inside it are plain characters of that token. One pass
    // turns each inner gap into a "{".
    const size_t open = s_.frames.size();
    if (open > 1) {
      char* const b = s_.buf.data();
      size_t w = s_.frames[1].gapStart;
      for (size_t k = 1; k < open; ++k) {
        const size_t from = s_.frames[k].textStart;
        const size_t to = k + 1 < open ? s_.frames[k + 1].gapStart : s_.buf.size();
        b[w++] = '{';
        std::memmove(b + w, b + from, to - from);
        w += to - from;
      }
      s_.buf.resize(w);
      s_.frames.resize(1);
      take(open - 1);
    }
    closeFrame();
  }

  bool overflow() const { return overflow_; }
  bool tooCostly() const { return tooCostly_; }

 private:
  bool stopped() const { return overflow_ || tooCostly_; }

  // How many of n bytes may still be added; marks the overflow when fewer.
  size_t take(size_t n) {
    const int64_t left = static_cast<int64_t>(kMaxScriptTextBytes) - used_;
    if (static_cast<int64_t>(n) > left) {
      overflow_ = true;
      n = left > 0 ? static_cast<size_t>(left) : 0;
    }
    used_ += static_cast<int64_t>(n);
    return n;
  }

  void work(size_t n) {
    work_ += static_cast<int64_t>(n);
    if (work_ > kWorkLimit) tooCostly_ = true;
  }

  void openFrame() {
    Frame f;
    f.gapStart = s_.buf.size();
    s_.buf.append(kInvalidPrefix.size(), '\0');
    f.textStart = s_.buf.size();
    s_.frames.push_back(f);
  }

  void appendOutput(std::string_view text, bool carets) {
    text = text.substr(0, take(text.size()));
    const size_t at = static_cast<size_t>(out_.length());
    out_.appendBytes(text.data(), static_cast<int32_t>(text.size()));
    if (carets) caretsToLineFeeds(out_.data() + at, text.size());
  }

  // Expands the innermost frame; its expansion replaces it in buf (or goes
  // to the output when it was the outermost).
  void closeFrame() {
    const Frame f = s_.frames.back();
    s_.frames.pop_back();
    std::string& buf = s_.buf;
    const std::string_view t(buf.data() + f.textStart, buf.size() - f.textStart);
    applyTokenRules(t, f.hadNestedPairs, result_);
    used_ -= static_cast<int64_t>(t.size());
    size_t start = f.gapStart;
    bool carets = true;
    switch (result_.kind) {
      case TokenKind::Invalid: {
        used_ += static_cast<int64_t>(t.size());
        if (take(kInvalidPrefix.size() + 1) < kInvalidPrefix.size() + 1) return;
        std::memcpy(buf.data() + f.gapStart, kInvalidPrefix.data(), kInvalidPrefix.size());
        buf.push_back('>');
        carets = false;
        break;
      }
      case TokenKind::PartOfToken: {
        const size_t n = take(result_.text.size());
        std::memmove(buf.data() + f.gapStart, result_.text.data(), n);
        buf.resize(f.gapStart + n);
        work(n);
        break;
      }
      case TokenKind::Text: {
        buf.resize(f.gapStart);
        buf.append(result_.text.substr(0, take(result_.text.size())));
        work(result_.text.size());
        break;
      }
    }
    const size_t length = buf.size() - start;
    if (carets) caretsToLineFeeds(buf.data() + start, length);
    if (!s_.frames.empty()) {
      s_.frames.back().hadNestedPairs = true;
      return;
    }
    // The outermost token: to the output, URL-escaped when asked.
    const std::string_view expansion(buf.data() + start, length);
    used_ -= static_cast<int64_t>(length);
    if (escape_) {
      const EngineString escaped = toEngineString(expansion).urlEscape();
      appendOutput(escaped.view(), false);
    } else {
      appendOutput(expansion, false);
    }
    buf.resize(start);
  }

  Scratch& s_;
  EngineString& out_;
  bool escape_;
  TokenResult result_;
  int64_t used_ = 0;
  int64_t work_ = 0;
  bool overflow_ = false;
  bool tooCostly_ = false;
};

// Copies count bytes (the two ranges apart); the short pieces between and
// from tokens are copied inline, as two overlapping words, not through a
// library call.
__attribute__((always_inline)) inline void copyPiece(char* to, const char* from, size_t count) {
  if (count > 32) {
    std::memcpy(to, from, count);
  } else if (count >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + count - 16, from + count - 16, 16);
  } else if (count >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + count - 8, from + count - 8, 8);
  } else if (count >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + count - 4, from + count - 4, 4);
  } else {
    for (size_t k = 0; k < count; ++k) to[k] = from[k];
  }
}

// Nonzero when one of the bytes of word is a "^" (the classic test for a
// zero byte, applied to word ^ "^^^^^^^^": exact, no false hits).
template <typename Word>
inline Word caretBits(Word word) {
  constexpr Word kOnes = static_cast<Word>(0x0101010101010101ull);
  const Word x = word ^ static_cast<Word>(kOnes * '^');
  return (x - kOnes) & ~x & static_cast<Word>(kOnes * 0x80);
}

// Copies count bytes (the two ranges apart) with each "^" becoming a line
// feed. A short text is read as overlapping words, like copyPiece, tested
// for a "^" in registers and stored as it was read when it holds none (the
// usual case); a text with a "^", or of fewer than 4 bytes, is copied a
// byte at a time.
__attribute__((always_inline)) inline void copyWithLineFeeds(char* to, const char* from, size_t count) {
  if (count > 32) {
    std::memcpy(to, from, count);
    caretsToLineFeeds(to, count);
    return;
  }
  if (count >= 16) {
    uint64_t a, b, c, d;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + 8, 8);
    std::memcpy(&c, from + count - 16, 8);
    std::memcpy(&d, from + count - 8, 8);
    if ((caretBits(a) | caretBits(b) | caretBits(c) | caretBits(d)) == 0) {
      std::memcpy(to, &a, 8);
      std::memcpy(to + 8, &b, 8);
      std::memcpy(to + count - 16, &c, 8);
      std::memcpy(to + count - 8, &d, 8);
      return;
    }
  } else if (count >= 8) {
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + count - 8, 8);
    if ((caretBits(a) | caretBits(b)) == 0) {
      std::memcpy(to, &a, 8);
      std::memcpy(to + count - 8, &b, 8);
      return;
    }
  } else if (count >= 4) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + count - 4, 4);
    if ((caretBits(a) | caretBits(b)) == 0) {
      std::memcpy(to, &a, 4);
      std::memcpy(to + count - 4, &b, 4);
      return;
    }
  }
  for (size_t k = 0; k < count; ++k) to[k] = from[k] == '^' ? '\n' : from[k];
}

// Bit k set when byte k of the n (< 64) bytes at p is a "{", "}" or "^":
// markMask64 for a short text, reading no byte outside it.
inline uint64_t markMaskShort(const char* p, size_t n) {
  uint64_t mask = 0;
  size_t k = 0;
#if defined(__SSE2__)
  typedef char Bytes16 __attribute__((vector_size(16)));
  const auto bitsAt = [p](size_t at) {
    Bytes16 v;
    std::memcpy(&v, p + at, sizeof v);
    return static_cast<uint64_t>(static_cast<unsigned>(
        __builtin_ia32_pmovmskb128((v == '{') | (v == '}') | (v == '^'))));
  };
  for (; k + 16 <= n; k += 16) mask |= bitsAt(k) << k;
  // The rest as one block ending at the last byte; the bits of the bytes
  // already read are shifted out.
  if (k < n && n >= 16) return mask | (bitsAt(n - 16) >> (16 - (n - k))) << k;
#endif
  for (; k < n; ++k) {
    if (p[k] == '{' || p[k] == '}' || p[k] == '^') mask |= uint64_t{1} << k;
  }
  return mask;
}

// The longest decimal text of a register: "-9223372036854775808".
constexpr size_t kMaxNumberBytes = 20;

// The common case in one pass straight into the output: tokens that hold no
// other token, every brace closed, no address escaping. Returns false, with
// the output in an unspecified state, when the text needs the general
// expander (a nested or unclosed token, or an output near the cap).
//
// The output is written through a bare pointer into its own block, grown
// only when a piece would not fit, and its length is set once at the end.
// The usual tokens (registers, choices, string registers) are read and
// written here; the others go through applyTokenRules.
bool expandFlat(EngineString& output, std::string_view input) {
  const char* const data = input.data();
  const size_t n = input.size();
  constexpr auto kCap = static_cast<size_t>(kMaxScriptTextBytes);
  size_t length = 0;
  // Reserved only when the block is too small (usually it is not, and the
  // test costs no call); the old text is dropped first, not copied along.
  const auto want = static_cast<int32_t>(std::min(n + 64, kCap));
  if (output.capacity() <= want) {
    output.clear();
    output.reserve(want);
  }
  char* w = output.data();
  size_t room = static_cast<size_t>(output.capacity()) - 1;
  // Makes room for count more bytes; false past the cap.
  const auto grow = [&](size_t count) __attribute__((noinline)) {
    if (length + count > kCap) return false;
    output.setLength(static_cast<int32_t>(length));
    output.reserve(static_cast<int32_t>(length + count));
    w = output.data();
    room = static_cast<size_t>(output.capacity()) - 1;
    return true;
  };
  const auto fit = [&](size_t count) __attribute__((always_inline)) {
    return length + count <= room || grow(count);
  };
  // A token may name the string register being expanded into: its text is
  // the output so far, which may move when the output grows.
  const auto own = [&](const char* bytes) { return bytes >= w && bytes <= w + room; };
  // The two appends are inlined at each use: called, they reload every
  // captured variable through the closure.
  const auto append = [&](const char* bytes, size_t count) __attribute__((always_inline)) {
    const bool mine = own(bytes);
    const size_t offset = mine ? static_cast<size_t>(bytes - w) : 0;
    if (!fit(count)) return false;
    if (mine) bytes = w + offset;
    // The output's own text lies before the end it is appended at.
    copyPiece(w + length, bytes, count);
    length += count;
    return true;
  };
  // The same, with each "^" becoming a line feed.
  const auto appendWithLineFeeds = [&](const char* bytes, size_t count) __attribute__((always_inline)) {
    const bool mine = own(bytes);
    const size_t offset = mine ? static_cast<size_t>(bytes - w) : 0;
    if (!fit(count)) return false;
    if (mine) bytes = w + offset;
    copyWithLineFeeds(w + length, bytes, count);
    length += count;
    return true;
  };
  // A token's expansion. Register numbers are written in place.
  const auto appendToken = [&](std::string_view t) __attribute__((always_inline)) {
    int64_t number = 0;
    std::string_view text;
    switch (readQuickToken(t, number, text)) {
      case QuickToken::Number: {
        if (!fit(kMaxNumberBytes)) return false;
        char* const at = w + length;
        length += static_cast<size_t>(std::to_chars(at, at + kMaxNumberBytes, number).ptr - at);
        return true;
      }
      case QuickToken::StringRegister:
        // The output's own register: its length is set only at the end.
        if (text.data() == w) text = std::string_view(w, length);
        return appendWithLineFeeds(text.data(), text.size());
      case QuickToken::Choice:
        return appendWithLineFeeds(text.data(), text.size());
      case QuickToken::None:
        break;
    }
    // "***" and "!" expand to nothing; "playername", a/b and the invalid
    // token by the remaining rules.
    if (equals(t, "***") || equals(t, "!")) return true;
    TokenResult r;
    applyTroopRules(t, r);
    if (r.kind == TokenKind::Invalid) {
      return append(kInvalidPrefix.data(), kInvalidPrefix.size()) && append(t.data(), t.size()) &&
             append(">", 1);
    }
    return appendWithLineFeeds(r.text.data(), r.text.size());
  };
  // Every "{", "}" and "^" is found by one pass, 64 bytes a mask, and the
  // text is walked from mark to mark: i is where the text not yet appended
  // starts, tokenStart where the open token's text starts.
  size_t i = 0;
  size_t tokenStart = 0;
  bool inToken = false;
  for (size_t block = 0; block < n; block += 64) {
    uint64_t marks;
    if (n - block >= 64) {
      marks = platform::markMask64(data + block, '{', '}', '^');
    } else if (n >= 64) {
      // The last part as one block ending at the text's end; the bits of
      // the bytes already read are shifted out.
      marks = platform::markMask64(data + n - 64, '{', '}', '^') >> (64 - (n - block));
    } else {
      marks = markMaskShort(data, n);
    }
    for (; marks != 0; marks &= marks - 1) {
      const size_t at = block + static_cast<size_t>(__builtin_ctzll(marks));
      const char c = data[at];
      if (c == '{') {
        // A "{" inside a token is a nested token.
        if (inToken) return false;
        if (!append(data + i, at - i)) return false;
        inToken = true;
        tokenStart = at + 1;
        continue;
      }
      // A "}" with no token open, and a "^" inside a token, are ordinary
      // characters.
      if (c == '}' ? !inToken : inToken) continue;
      if (c == '^') {
        if (!append(data + i, at - i) || !append("\n", 1)) return false;
        i = at + 1;
        continue;
      }
      inToken = false;
      i = at + 1;
      if (!appendToken(std::string_view(data + tokenStart, at - tokenStart))) return false;
    }
  }
  // A token left open runs to the end of the text: the general expander.
  if (inToken) return false;
  if (!append(data + i, n - i)) return false;
  output.setLength(static_cast<int32_t>(length));
  return true;
}

bool expand(EngineString& output, std::string_view input, bool escapeForAddress, size_t base) {
  if (base == 0 && !escapeForAddress && expandFlat(output, input)) return true;
  output.clear();
  // A string register's text may be expanded again while an expansion runs
  // (through a hook); such a call gets scratch of its own.
  Scratch& shared = scratch();
  std::unique_ptr<Scratch> own;
  if (shared.busy) own = std::make_unique<Scratch>();
  Scratch& s = own != nullptr ? *own : shared;
  s.busy = true;
  Expander expander(s, output, escapeForAddress);
  expander.run(input, base);
  s.busy = false;
  if (expander.overflow()) {
    reportScriptError("Text longer than %d bytes; the rest was dropped", kMaxScriptTextBytes);
    return false;
  }
  if (expander.tooCostly()) {
    reportScriptError("Text tokens nested too deeply to expand; the rest was dropped");
    return false;
  }
  return true;
}

// Texts at least this long are copied and searched in one pass; shorter
// ones are searched first (a token is usually found within a few bytes).
constexpr size_t kCopyWhileSearchingFrom = 256;

}  // namespace

bool expandTextTokens(EngineString& output, std::string_view input, bool escapeForAddress) {
  // Each path below replaces the output's text: an input that lies in the
  // output's own buffer (a register expanded into itself) is expanded from a
  // copy.
  const char* begin = output.data();
  if (begin != nullptr && !input.empty() && input.data() >= begin && input.data() < begin + output.length()) {
    const std::string copy(input);
    return expandTextTokens(output, copy, escapeForAddress);
  }
  // Texts without tokens or line breaks are one copy.
  if (input.size() >= kCopyWhileSearchingFrom && input.size() <= static_cast<size_t>(kMaxScriptTextBytes)) {
    const auto n = static_cast<int32_t>(input.size());
    if (output.capacity() <= n) {
      output.clear();
      output.reserve(n);
    }
    if (platform::copyUnlessEither(output.data(), input.data(), input.size(), '{', '^')) {
      output.setLength(n);
      return true;
    }
    output.clear();
    return expand(output, input, escapeForAddress, 0);
  }
  if (!hasTokensOrLineBreaks(input)) {
    if (input.size() > static_cast<size_t>(kMaxScriptTextBytes)) {
      output.assignBytes(input.data(), kMaxScriptTextBytes);
      reportScriptError("Text longer than %d bytes; the rest was dropped", kMaxScriptTextBytes);
      return false;
    }
    output.assignBytes(input.data(), static_cast<int32_t>(input.size()));
    return true;
  }
  return expand(output, input, escapeForAddress, 0);
}

void expandTextToken(EngineString& output, std::string_view whole, std::string_view token) {
  (void)whole;
  output.clear();
  expand(output, token, false, 1);
}
