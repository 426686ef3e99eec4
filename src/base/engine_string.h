// EngineString: the text type of the whole program. A mutable byte string
// with value semantics, a 48-byte inline buffer for short texts, an owned
// heap block for longer ones, always zero-terminated, and a read position
// that lets a string serve as its own token reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class EngineString {
 public:
  static constexpr int32_t kInlineCapacity = 48;

  // Construction and destruction are inline: a record of many texts is
  // built and freed without a call per text.
  EngineString() : data_(inlineBuffer_) { inlineBuffer_[0] = 0; }
  EngineString(const char* text);  // NOLINT: implicit on purpose, like a C string
  // Copy construction is copy(): the text, with readPos 0. Copy assignment is
  // assign(): the text and readPos. Moves take the text, its block and
  // readPos, and leave the source "" (still usable).
  EngineString(const EngineString& other);
  EngineString(EngineString&& other) noexcept;
  EngineString& operator=(const EngineString& other);
  EngineString& operator=(EngineString&& other) noexcept;
  ~EngineString() {
    if (data_ != inlineBuffer_) delete[] data_;
  }

  // Construction.
  static EngineString fromCString(const char* text);
  static EngineString copy(const EngineString& other);  // readPos not copied
  static EngineString fromChar(char c);
  static EngineString fromInt(int32_t value);
  static EngineString fromIntRadix(int32_t value, int32_t radix);
  static EngineString fromInt64(int64_t value);
  static EngineString fromUInt64(uint64_t value);
  static EngineString fromBool(bool value);
  static EngineString fromFloat(float value);
  static EngineString joinFromSecond(const EngineString& separator,
                                     const std::vector<EngineString>& parts);
  EngineString substring(int32_t begin, int32_t end) const;
  static EngineString concat(const EngineString& a, const EngineString& b);
  static EngineString concatCString(const EngineString& a, const char* b);

  // Assignment.
  void assign(const EngineString& other);  // copies readPos too
  void assignCString(const char* text);
  void assignStdString(const std::string& text);
  void assignWide(const std::u16string& text);
  // Copies count bytes (which may include zero bytes); readPos becomes 0.
  // Inline while the bytes fit the room the string has and lie outside it
  // (a record's texts read from a file's buffer).
  void assignBytes(const char* bytes, int32_t count) {
    if (count <= 0) count = 0;
    const uintptr_t from = reinterpret_cast<uintptr_t>(bytes);
    const uintptr_t own = reinterpret_cast<uintptr_t>(data_);
    if (count == 0 || (bytes != nullptr && count < capacity_ &&
                       (from + static_cast<uint32_t>(count) <= own || from >= own + static_cast<uint32_t>(capacity_)))) {
      if (count != 0) __builtin_memcpy(data_, bytes, static_cast<size_t>(count));
      data_[count] = 0;
      length_ = count;
      readPos_ = 0;
      plainMark_ = false;
      return;
    }
    assignBytesOutOfLine(bytes, count);
  }
  // The longest text assignInPlace copies.
  static constexpr int32_t kInPlaceBytes = 64;
  // Copies other's text (at most kInPlaceBytes) and plain mark into the
  // storage this string has, readPos 0, when the text fits there and other
  // is another string: a few fixed-size moves, inline, no call. False,
  // nothing changed, otherwise.
  [[gnu::always_inline]] bool assignInPlace(const EngineString& other) {
    const int32_t n = other.length_;
    if (n > kInPlaceBytes || n >= capacity_ || &other == this) return false;
    char* to = data_;
    const char* from = other.data_;
    // The fields first: the bytes written below could be taken to alias
    // them, which would have them read again.
    length_ = n;
    readPos_ = 0;
    plainMark_ = other.plainMark_;
    copyShort(to, from, n);
    return true;
  }
  // assignBytes for bytes (not null) of which at least 16 can be read
  // whatever count is, all of them outside this string's storage (a file's
  // text with more of the file after it): a text of at most kInPlaceBytes
  // that fits the storage is copied with a few fixed-size moves, inline, no
  // call.
  [[gnu::always_inline]] void assignReadableBytes(const char* bytes, int32_t count) {
    if (static_cast<uint32_t>(count) <= static_cast<uint32_t>(kInPlaceBytes) && count < capacity_) {
      length_ = count;
      readPos_ = 0;
      plainMark_ = false;
      copyShort(data_, bytes, count);
      return;
    }
    assignBytes(bytes, count);
  }

  // Appending.
  void append(const EngineString& other);
  void appendCString(const char* text);
  void appendChar(char c);
  void appendBytes(const char* bytes, int32_t count);
  void appendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Editing in place.
  void clear();
  void setLength(int32_t n);
  void erase(int32_t begin, int32_t end);
  void insert(int32_t pos, const EngineString& text);
  void trim();
  void stripLeadingDots();
  void replaceAll(const EngineString& from, const EngineString& to);
  void toLowerAscii();
  void spacesToUnderscores();
  void reserve(int32_t n);
  void allocate(int32_t n);

  // Queries.
  int32_t length() const { return length_; }
  int32_t capacity() const { return capacity_; }
  const char* data() const { return data_; }
  // Writable bytes: the caller may change the text, so the plain mark goes.
  char* data() {
    plainMark_ = false;
    return data_;
  }
  const char* c_str() const { return data_; }
  std::string_view view() const { return std::string_view(data_, static_cast<size_t>(length_)); }
  std::string str() const { return std::string(data_, static_cast<size_t>(length_)); }
  bool empty() const { return length_ == 0; }
  uint32_t readPos() const { return readPos_; }
  void setReadPos(uint32_t pos) { readPos_ = pos; }
  // The plain mark: set by markPlain, by code that has found the text to
  // hold no '{' and no '^' (so that token expansion gives it back as it is);
  // every change of the text clears it, and a copy or a move carries it with
  // the text. False says nothing about the text.
  bool markedPlain() const { return plainMark_; }
  void markPlain() { plainMark_ = true; }

  bool endsWithChar(char c) const;
  bool equals(const char* text) const;
  bool equalsString(const EngineString& other) const;
  bool equalsIgnoreCase(const char* text) const;
  bool equalsIgnoreCase(const EngineString& other) const;
  int32_t find(const EngineString& needle, int32_t start) const;
  int32_t findChar(char c, int32_t start) const;
  bool isInteger() const;
  bool isDigits() const;
  bool isBlank() const;

  // Conversions.
  int32_t toInt() const;
  int64_t toInt64() const;
  uint64_t toUInt64() const;
  float toFloat() const;
  bool toBool() const;
  std::u16string toWideString() const;
  void toWideString(std::u16string& out) const;
  // A new array of length() + 1 UTF-16 units, zero-terminated; the caller
  // frees it with delete[].
  char16_t* toWide() const;
  EngineString urlEscape() const;
  EngineString urlUnescape() const;

  // Reads the next token from readPos into out (a run of bytes of 33 or
  // more, or a double-quoted run without its quotes). out becomes "" at the
  // end of the text. Allocates nothing once out has room for the token.
  void readToken(EngineString& out);
  // The same token as a view of this string's bytes, valid until the string
  // changes; empty at the end of the text.
  std::string_view readTokenView();

  // Splits at the delimiter: k delimiters give k + 1 pieces ("" gives one
  // empty piece); skipEmpty drops the empty ones.
  std::vector<EngineString> split(char delimiter, bool skipEmpty) const;

  bool operator==(const EngineString& other) const { return equalsString(other); }
  bool operator==(const char* text) const { return equals(text); }

 private:
  void assignBytesOutOfLine(const char* bytes, int32_t count);
  // Copies n bytes (0 to kInPlaceBytes) and a zero after them. Two copies
  // that overlap in the middle cover n bytes from 16 to 64; a shorter text
  // takes 16 bytes whole, which every storage (the inline buffer or a block
  // of at least kInlineCapacity bytes) holds and the source must have.
  [[gnu::always_inline]] static void copyShort(char* to, const char* from, int32_t n) {
    if (n < 16) [[likely]] {
      __builtin_memcpy(to, from, 16);
    } else if (n < 32) {
      __builtin_memcpy(to, from, 16);
      __builtin_memcpy(to + n - 16, from + n - 16, 16);
    } else {
      __builtin_memcpy(to, from, 32);
      __builtin_memcpy(to + n - 32, from + n - 32, 32);
    }
    to[n] = 0;
  }

  uint32_t readPos_ = 0;
  bool plainMark_ = false;
  char* data_;
  int32_t capacity_ = kInlineCapacity;
  int32_t length_ = 0;
  char inlineBuffer_[kInlineCapacity];
};

// text without its leading and trailing white space (space, \t \n \v \f \r).
std::string_view trimmedView(std::string_view text);

// An EngineString holding exactly these bytes (zero bytes included).
EngineString toEngineString(std::string_view bytes);
