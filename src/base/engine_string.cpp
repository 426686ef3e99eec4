/*
 * Implements a byte string that keeps its text either in a buffer inside the object or in a heap
 * block, with the length held apart and a zero byte kept after the text. Text that gets longer
 * goes through reserve, which carries the old bytes over, or allocate, which gives them up because
 * the caller is about to overwrite them. Beside the text travel a read position, which the token
 * reader advances, and plainMark_, which edits clear and copies take along. The UTF-8 and UTF-16
 * helpers at the top serve the wide conversions; the number, search and URL methods work on the
 * bytes directly.
 */
#include "base/engine_string.h"


#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "base/text_utils.h"
#include "platform/c_numbers.h"

namespace {

// The parameter is unsigned so that bytes from 128 up, the parts of UTF-8 sequences, compare as
// large values and are not taken for blanks.
bool isSpaceByte(unsigned char b) { return b == 32 || (b >= 9 && b <= 13); }

// Bytes outside 'A' to 'Z' pass unchanged, so UTF-8 sequences survive the folding.
char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

int32_t measure(const char* text) {
  if (text == nullptr) return 0;
  size_t n = std::strlen(text);
  // Lengths are int32_t. The margin of 16 lets a length plus its terminator, rounded up to 8,
  // still fit in that type.
  if (n > static_cast<size_t>(INT32_MAX - 16)) throw std::bad_alloc();
  return static_cast<int32_t>(n);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isUrlUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

// Decodes one UTF-8 sequence at text[i]; malformed input yields U+FFFD and
// consumes one byte.
char32_t decodeUtf8(const unsigned char* text, size_t size, size_t& i) {
  unsigned char b0 = text[i];
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra;
  char32_t cp;
  // The smallest code point that needs this many bytes. The check at the end uses it to refuse
  // overlong forms: C0 80 decodes to 0, which is below 0x80, and so yields U+FFFD.
  char32_t minimum;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
    minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
    minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
    minimum = 0x10000;
  } else {
    // A continuation byte with no lead before it, or a byte from F8 up, which starts no sequence.
    ++i;
    return 0xFFFD;
  }
  // The last byte needed is text[i + extra], so the sequence is cut short when that index reaches
  // size. E2 82 at the very end yields two U+FFFD, one for each byte.
  if (i + static_cast<size_t>(extra) >= size) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    unsigned char b = text[i + static_cast<size_t>(k)];
    // Only the lead byte is consumed, so the byte that broke the sequence is decoded afresh: C3 41
    // gives U+FFFD and then 'A'.
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits. For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<size_t>(extra) + 1;
  return cp;
}

// Writes cp as one UTF-16 unit, or two (a surrogate pair) past U+FFFF, at
// to; answers the place after them.
char16_t* putUtf16(char16_t* to, char32_t cp) {
  // U+1F600 leaves 0xF600 after the subtraction; its upper ten bits, 0x3D, give D83D and its lower
  // ten, 0x200, give DE00.
  if (cp >= 0x10000) {
    cp -= 0x10000;
    *to++ = static_cast<char16_t>(0xD800 + (cp >> 10));
    *to++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    *to++ = static_cast<char16_t>(cp);
  }
  return to;
}

// Writes cp as UTF-8 at to; answers the place after it.
char* putUtf8(char* to, char32_t cp) {
  // Writes one to four bytes and no terminator. utf16ToUtf8 counts with the same limits in its
  // measuring pass, so the two must change together.
  if (cp < 0x80) {
    *to++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *to++ = static_cast<char>(0xC0 | (cp >> 6));
    *to++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *to++ = static_cast<char>(0xE0 | (cp >> 12));
    *to++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *to++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *to++ = static_cast<char>(0xF0 | (cp >> 18));
    *to++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *to++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *to++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return to;
}

// Texts are mostly ASCII: the conversions copy a run of ASCII a word at a
// time (eight bytes or four units, one test of the word's high bits) and
// decode one character at a time only where the run ends.
constexpr size_t kAsciiStep = 8;

// Whether the eight bytes at p are all below 0x80.
bool asciiBytes(const unsigned char* p) {
  uint64_t word;
  // Copied through memcpy because p may have any alignment.
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ULL) == 0;
}

// Whether the four UTF-16 units at p are all below 0x80.
bool asciiUnits(const char16_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  // The mask is the same for each unit, so the byte order does not matter. A zero unit passes this
  // test too, which is why utf16ToUtf8 checks for zeros itself.
  return (word & 0xFF80FF80FF80FF80ULL) == 0;
}

// The UTF-8 form of the size units at units, up to the first zero unit: a
// surrogate pair is one character, a lone surrogate U+FFFD. Answers its
// length in bytes; kWrite also writes it at to. One loop for both passes,
// compiled once for each, so that the measuring pass writes nothing.
template <bool kWrite>
size_t utf16ToUtf8(const char16_t* units, size_t size, char* to) {
  char* const first = to;
  size_t length = 0;
  for (size_t i = 0; i < size;) {
    // The fast path takes four units only when none is zero. A group with a zero in it goes
    // through the single steps below, which stop exactly at that zero.
    if (i + kAsciiStep / 2 <= size && asciiUnits(units + i) && units[i] != 0 && units[i + 1] != 0 &&
        units[i + 2] != 0 && units[i + 3] != 0) {
      if constexpr (kWrite) {
        for (size_t k = 0; k < kAsciiStep / 2; ++k) to[k] = static_cast<char>(units[i + k]);
        to += kAsciiStep / 2;
      } else {
        length += kAsciiStep / 2;
      }
      i += kAsciiStep / 2;
      continue;
    }
    char32_t cp = units[i];
    if (cp == 0) break;
    // A high surrogate counts as half of a pair only if a low one follows inside the text. D83D
    // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra ++i skips the low half.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < size && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate
    }
    ++i;
    if constexpr (kWrite) {
      to = putUtf8(to, cp);
    } else {
      // These sizes must equal what putUtf8 writes: assignWide sizes the storage from this count
      // and then writes without further checks.
      length += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    }
  }
  if constexpr (kWrite) length = static_cast<size_t>(to - first);
  return length;
}

}  // namespace

// The result points into text and lives no longer than it. For a text of blanks only, b runs up to
// e and the view is empty.
std::string_view trimmedView(std::string_view text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && isSpaceByte(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && isSpaceByte(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

EngineString toEngineString(std::string_view bytes) {
  EngineString s;
  s.assignBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  return s;
}

// ---------------------------------------------------------------------------
// Storage

EngineString::EngineString(const char* text) : EngineString() { assignBytes(text, measure(text)); }

// The mark is copied last, since assigning bytes clears it. The read position of other is not
// taken over here, whereas assign does copy it.
EngineString::EngineString(const EngineString& other) : EngineString() {
  assignBytes(other.data_, other.length_);
  plainMark_ = other.plainMark_;
}

EngineString::EngineString(EngineString&& other) noexcept : EngineString() { *this = std::move(other); }

EngineString& EngineString::operator=(const EngineString& other) {
  assign(other);
  return *this;
}

EngineString& EngineString::operator=(EngineString&& other) noexcept {
  // Without this test a move onto itself would end in the resets below and lose the text.
  if (this == &other) return *this;
  // A heap block changes owner by pointer. Text in the inline buffer has to be copied, because
  // that buffer is part of the other object.
  if (other.data_ != other.inlineBuffer_) {
    if (data_ != inlineBuffer_) delete[] data_;
    data_ = other.data_;
    capacity_ = other.capacity_;
    length_ = other.length_;
    // The source goes back to its inline buffer, so that the block now has a single owner and is
    // freed once.
    other.data_ = other.inlineBuffer_;
    other.capacity_ = kInlineCapacity;
  } else {
    // An inline text always fits: capacities never fall below 48.
    std::memcpy(data_, other.data_, static_cast<size_t>(other.length_) + 1);
    length_ = other.length_;
  }
  readPos_ = other.readPos_;
  plainMark_ = other.plainMark_;
  // The source is left as a usable empty string, with its terminator in place.
  other.length_ = 0;
  other.readPos_ = 0;
  other.plainMark_ = false;
  other.data_[0] = 0;
  return *this;
}

// The capacity that holds n bytes and the terminator: the larger of twice
// the old one and n + 1, rounded up to a multiple of 8. reserve copies the
// old text into the new block; allocate leaves the string "".
static int32_t grownCapacity(int32_t capacity, int32_t n) {
  // Computed in 64 bits so that doubling cannot overflow. From capacity 48, n = 48 gives 96, while
  // n = 100 gives 101, rounded up to 104.
  int64_t want = std::max<int64_t>(2 * static_cast<int64_t>(capacity), static_cast<int64_t>(n) + 1);
  want = (want + 7) & ~int64_t{7};
  if (want > INT32_MAX - 7) throw std::bad_alloc();
  return static_cast<int32_t>(want);
}

void EngineString::reserve(int32_t n) {
  // Strictly greater, because the terminator takes one byte beyond the n of the text.
  if (capacity_ > n) return;
  int32_t newCapacity = grownCapacity(capacity_, n);
  // The new block is obtained before anything is changed: if new throws, the string still holds
  // its old text.
  char* block = new char[static_cast<size_t>(newCapacity)];
  std::memcpy(block, data_, static_cast<size_t>(length_) + 1);
  if (data_ != inlineBuffer_) delete[] data_;
  data_ = block;
  capacity_ = newCapacity;
}

// For callers that replace the whole text. When n already fits, nothing is touched and the old
// text is still there; only a new block starts out empty. So callers must set the length and the
// terminator themselves.
void EngineString::allocate(int32_t n) {
  if (n <= 0 || capacity_ > n) return;
  int32_t newCapacity = grownCapacity(capacity_, n);
  char* block = new char[static_cast<size_t>(newCapacity)];
  block[0] = 0;
  plainMark_ = false;
  if (data_ != inlineBuffer_) delete[] data_;
  data_ = block;
  capacity_ = newCapacity;
  length_ = 0;
}

// ---------------------------------------------------------------------------
// Construction

EngineString EngineString::fromCString(const char* text) { return EngineString(text); }

EngineString EngineString::copy(const EngineString& other) { return EngineString(other); }

// The length is set directly and not measured, so it is 1 even when c is 0.
EngineString EngineString::fromChar(char c) {
  EngineString s;
  s.inlineBuffer_[0] = c;
  s.inlineBuffer_[1] = 0;
  s.length_ = 1;
  return s;
}

EngineString EngineString::fromInt(int32_t value) {
  EngineString s;
  // The longest result, "-2147483648", has 11 characters, so it fits the inline buffer and
  // snprintf's count is the true length.
  s.length_ = std::snprintf(s.inlineBuffer_, kInlineCapacity, "%d", value);
  return s;
}

EngineString EngineString::fromIntRadix(int32_t value, int32_t radix) {
  // A radix outside 2 to 36 falls back to 10, as there are digits only for 0-9 and a-z.
  if (radix < 2 || radix > 36) radix = 10;
  char digits[40];
  int n = 0;
  bool negative = false;
  uint32_t magnitude;
  // Only base 10 shows a minus sign. Other bases print the 32-bit pattern: -1 in base 16 gives
  // "0xffffffff".
  if (radix == 10 && value < 0) {
    negative = true;
    // Negated as unsigned, so that INT32_MIN, whose positive value does not fit in int32_t, gives
    // 2147483648.
    magnitude = 0u - static_cast<uint32_t>(value);
  } else {
    magnitude = static_cast<uint32_t>(value);
  }
  // Digits come out lowest first and are appended in reverse below. The test stands at the end so
  // that 0 still yields one digit; the longest case, base 2, needs 32.
  do {
    uint32_t d = magnitude % static_cast<uint32_t>(radix);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
    magnitude /= static_cast<uint32_t>(radix);
  } while (magnitude != 0);
  EngineString s;
  if (radix == 16) s.appendBytes("0x", 2);
  if (negative) s.appendChar('-');
  while (n > 0) s.appendChar(digits[--n]);
  return s;
}

EngineString EngineString::fromInt64(int64_t value) {
  EngineString s;
  s.length_ = std::snprintf(s.inlineBuffer_, kInlineCapacity, "%lld", static_cast<long long>(value));
  return s;
}

EngineString EngineString::fromUInt64(uint64_t value) {
  EngineString s;
  s.length_ =
      std::snprintf(s.inlineBuffer_, kInlineCapacity, "%llu", static_cast<unsigned long long>(value));
  return s;
}

EngineString EngineString::fromBool(bool value) { return EngineString(value ? "true" : "false"); }

EngineString EngineString::fromFloat(float value) {
  char buf[128];
  int n = std::snprintf(buf, sizeof(buf), "%f", static_cast<double>(value));
  EngineString s;
  // The clamp turns a negative result, snprintf's failure, into an empty string.
  s.assignBytes(buf, std::clamp(n, 0, static_cast<int>(sizeof(buf)) - 1));
  return s;
}

EngineString EngineString::joinFromSecond(const EngineString& separator,
                                          const std::vector<EngineString>& parts) {
  EngineString s;
  // Starts at the second part: {"cmd", "a", "b"} joined with " " gives "a b". Fewer than two parts
  // give an empty string.
  for (size_t i = 1; i < parts.size(); ++i) {
    if (i > 1) s.append(separator);
    s.append(parts[i]);
  }
  return s;
}

EngineString EngineString::substring(int32_t begin, int32_t end) const {
  // Both ends are pulled into the text, so substring(1, 99) of "hello" is "ello"; a reversed range
  // is empty.
  begin = std::clamp(begin, 0, length_);
  end = std::clamp(end, 0, length_);
  EngineString s;
  if (end - begin >= 1) s.assignBytes(data_ + begin, end - begin);
  return s;
}

EngineString EngineString::concat(const EngineString& a, const EngineString& b) {
  EngineString s;
  s.reserve(a.length_ + b.length_);
  s.appendBytes(a.data_, a.length_);
  s.appendBytes(b.data_, b.length_);
  return s;
}

EngineString EngineString::concatCString(const EngineString& a, const char* b) {
  // A null b measures as 0 and appendBytes ignores it, so the result is then just the text of a.
  int32_t bn = measure(b);
  EngineString s;
  s.reserve(a.length_ + bn);
  s.appendBytes(a.data_, a.length_);
  s.appendBytes(b, bn);
  return s;
}

// ---------------------------------------------------------------------------
// Assignment and appending

void EngineString::assignBytesOutOfLine(const char* bytes, int32_t count) {
  // New text is read from its start, so the token position goes back to 0.
  readPos_ = 0;
  plainMark_ = false;
  // The emptied string keeps its storage for later use.
  if (count <= 0 || bytes == nullptr) {
    length_ = 0;
    data_[0] = 0;
    return;
  }
  // This has to be tested before allocate, which could free the block that bytes points into. The
  // piece may overlap its destination, hence memmove.
  if (bytes >= data_ && bytes < data_ + capacity_) {
    // A piece of our own text: it fits already.
    std::memmove(data_, bytes, static_cast<size_t>(count));
  } else {
    allocate(count);
    std::memcpy(data_, bytes, static_cast<size_t>(count));
  }
  length_ = count;
  data_[count] = 0;
}

void EngineString::assign(const EngineString& other) {
  if (this == &other) return;
  // The position and the mark are copied after the bytes, because assigning bytes resets both.
  assignBytes(other.data_, other.length_);
  readPos_ = other.readPos_;
  plainMark_ = other.plainMark_;
}

void EngineString::assignCString(const char* text) { assignBytes(text, measure(text)); }

void EngineString::assignStdString(const std::string& text) {
  if (text.size() > static_cast<size_t>(INT32_MAX - 16)) throw std::bad_alloc();
  assignBytes(text.data(), static_cast<int32_t>(text.size()));
}

void EngineString::assignWide(const std::u16string& text) {
  // Two passes of one loop: the UTF-8 length, then the bytes written
  // straight into this string's storage, no buffer between and no more room
  // than the text needs.
  const size_t count = utf16ToUtf8<false>(text.data(), text.size(), nullptr);
  // Checked before the cast to int32_t, which would otherwise cut the count.
  if (count > static_cast<size_t>(INT32_MAX - 16)) throw std::bad_alloc();
  const auto n = static_cast<int32_t>(count);
  readPos_ = 0;
  plainMark_ = false;
  // Afterwards data_ has room for n bytes and the terminator, whether or not a new block was
  // needed. With n = 0 nothing is allocated and the text just becomes empty.
  allocate(n);
  utf16ToUtf8<true>(text.data(), text.size(), data_);
  length_ = n;
  data_[n] = 0;
}

void EngineString::appendBytes(const char* bytes, int32_t count) {
  if (count <= 0 || bytes == nullptr) return;
  // Written as a subtraction, because length_ + count could overflow before it was compared.
  if (count > INT32_MAX - 16 - length_) throw std::bad_alloc();
  plainMark_ = false;
  int32_t newLength = length_ + count;
  if (bytes >= data_ && bytes < data_ + capacity_) {
    // Appending a piece of our own text: find it again after growing.
    std::ptrdiff_t offset = bytes - data_;
    // reserve may free the old block, which would leave bytes dangling; the offset stays valid in
    // the new one.
    reserve(newLength);
    bytes = data_ + offset;
  } else {
    reserve(newLength);
  }
  std::memmove(data_ + length_, bytes, static_cast<size_t>(count));
  length_ = newLength;
  data_[length_] = 0;
}

void EngineString::append(const EngineString& other) { appendBytes(other.data_, other.length_); }

void EngineString::appendCString(const char* text) { appendBytes(text, measure(text)); }

void EngineString::appendChar(char c) {
  plainMark_ = false;
  // Room is needed for the new byte and the terminator. Since growing at least doubles the
  // capacity, a long run of appends seldom reallocates.
  if (capacity_ <= length_ + 1) reserve(length_ + 1);
  data_[length_++] = c;
  data_[length_] = 0;
}

void EngineString::appendFormat(const char* format, ...) {
  // The result is cut at 2047 bytes. It is formatted here first, so arguments may point into this
  // string's own text.
  char buf[2048];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buf, sizeof(buf), format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length the full text would have had, which can exceed what buf holds.
  appendBytes(buf, std::min(n, static_cast<int>(sizeof(buf)) - 1));
}

// ---------------------------------------------------------------------------
// Editing in place

void EngineString::clear() {
  // The storage is kept, and so is readPos_: a caller that refills the string by appending goes on
  // reading from the old position.
  plainMark_ = false;
  length_ = 0;
  data_[0] = 0;
}

void EngineString::setLength(int32_t n) {
  plainMark_ = false;
  // A negative n means that the buffer was filled from outside: the length is found from the
  // terminator. If there is none within the capacity, the last byte is given up for one.
  if (n < 0) {
    length_ = static_cast<int32_t>(strnlen(data_, static_cast<size_t>(capacity_)));
    if (length_ >= capacity_) length_ = capacity_ - 1;
  } else {
    reserve(n);  // callers stay below the capacity; this only guards a slip
    // When n is larger than the old length, the bytes in between are whatever the buffer holds;
    // the caller must have written them.
    length_ = n;
  }
  data_[length_] = 0;
}

void EngineString::erase(int32_t begin, int32_t end) {
  begin = std::clamp(begin, 0, length_);
  if (end <= begin) return;
  plainMark_ = false;
  if (end >= length_) {
    length_ = begin;
  } else {
    // Erasing 1 to 3 from "abcdef" moves "def" to index 1, giving "adef". An end at or past the
    // length just cuts the tail.
    std::memmove(data_ + begin, data_ + end, static_cast<size_t>(length_ - end));
    length_ -= end - begin;
  }
  data_[length_] = 0;
}

void EngineString::insert(int32_t pos, const EngineString& text) {
  if (text.length_ == 0) return;
  // Moving the tail would overwrite the source while it is still needed, so a string inserted into
  // itself is copied first.
  if (&text == this) {
    EngineString copyOfText(text);
    insert(pos, copyOfText);
    return;
  }
  pos = std::clamp(pos, 0, length_);
  if (text.length_ > INT32_MAX - 16 - length_) throw std::bad_alloc();
  plainMark_ = false;
  reserve(length_ + text.length_);
  // The extra byte is the terminator, which moves along with the tail, so none is written
  // afterwards.
  std::memmove(data_ + pos + text.length_, data_ + pos, static_cast<size_t>(length_ - pos) + 1);
  std::memcpy(data_ + pos, text.data_, static_cast<size_t>(text.length_));
  length_ += text.length_;
}

void EngineString::trim() {
  std::string_view t = trimmedView(view());
  if (static_cast<int32_t>(t.size()) == length_) return;
  plainMark_ = false;
  // The view points into data_, so the difference of the pointers is the number of leading blanks.
  int32_t begin = static_cast<int32_t>(t.data() - data_);
  int32_t n = static_cast<int32_t>(t.size());
  if (begin > 0) std::memmove(data_, data_ + begin, static_cast<size_t>(n));
  length_ = n;
  data_[length_] = 0;
}

void EngineString::stripLeadingDots() {
  int32_t n = 0;
  while (n < length_ && data_[n] == '.') ++n;
  erase(0, n);
}

void EngineString::replaceAll(const EngineString& from, const EngineString& to) {
  // The editing below would change the pattern or the replacement halfway, so copies are used when
  // either is this string.
  if (&from == this || &to == this) {
    EngineString f(from), t(to);
    replaceAll(f, t);
    return;
  }
  const int32_t lenFrom = from.length_;
  const int32_t lenTo = to.length_;
  plainMark_ = false;
  if (lenFrom <= 1) {
    // The next search starts at or after the end of the inserted text, so
    // one pass over the old text builds the result.
    EngineString out;
    out.reserve(length_);
    // An empty pattern puts the replacement before each byte and once at the end: "ab" with "-"
    // becomes "-a-b-".
    if (lenFrom == 0) {
      for (int32_t i = 0; i < length_; ++i) {
        out.append(to);
        out.appendChar(data_[i]);
      }
      out.append(to);
    } else {
      const char c = from.data_[0];
      int32_t i = 0;
      while (i < length_) {
        const void* hit = std::memchr(data_ + i, c, static_cast<size_t>(length_ - i));
        int32_t p = hit ? static_cast<int32_t>(static_cast<const char*>(hit) - data_) : length_;
        out.appendBytes(data_ + i, p - i);
        if (p == length_) break;
        out.append(to);
        i = p + 1;
      }
    }
    assignBytes(out.data_, out.length_);
    return;
  }
  // A longer pattern: the next search may begin inside the inserted text.
  int32_t start = 0;
  for (;;) {
    int32_t p = find(from, start);
    if (p < 0) break;
    const int32_t newLength = length_ - lenFrom + lenTo;
    // The positions are indexes, not pointers, so they stay valid if the block is replaced here.
    if (lenTo > lenFrom) reserve(newLength);
    std::memmove(data_ + p + lenTo, data_ + p + lenFrom,
                 static_cast<size_t>(length_ - p - lenFrom) + 1);
    std::memcpy(data_ + p, to.data_, static_cast<size_t>(lenTo));
    length_ = newLength;
    // The next match must take in at least one byte after the inserted text. That ends the loop
    // even when the replacement contains the pattern, yet finds matches formed across the join:
    // removing "ab" from "xaabb" gives "xab", the search resumes at 1, and "x" remains.
    start = std::max(0, p + lenTo - lenFrom + 1);
  }
}

void EngineString::toLowerAscii() {
  plainMark_ = false;
  for (int32_t i = 0; i < length_; ++i) data_[i] = foldAscii(data_[i]);
}

void EngineString::spacesToUnderscores() {
  plainMark_ = false;
  for (int32_t i = 0; i < length_; ++i)
    if (data_[i] == ' ') data_[i] = '_';
}

// ---------------------------------------------------------------------------
// Queries

bool EngineString::endsWithChar(char c) const { return length_ > 0 && data_[length_ - 1] == c; }

bool EngineString::equals(const char* text) const {
  // Null compares equal to an empty string, here and in equalsIgnoreCase.
  if (text == nullptr) return length_ == 0;
  size_t n = std::strlen(text);
  return n == static_cast<size_t>(length_) && std::memcmp(data_, text, n) == 0;
}

bool EngineString::equalsString(const EngineString& other) const {
  return length_ == other.length_ && std::memcmp(data_, other.data_, static_cast<size_t>(length_)) == 0;
}

bool EngineString::equalsIgnoreCase(const char* text) const {
  if (text == nullptr) return length_ == 0;
  int32_t i = 0;
  // Stops at the end of whichever text is shorter; the return then requires that both have ended.
  for (; i < length_ && text[i] != 0; ++i)
    if (foldAscii(data_[i]) != foldAscii(text[i])) return false;
  return i == length_ && text[i] == 0;
}

bool EngineString::equalsIgnoreCase(const EngineString& other) const {
  if (length_ != other.length_) return false;
  for (int32_t i = 0; i < length_; ++i)
    if (foldAscii(data_[i]) != foldAscii(other.data_[i])) return false;
  return true;
}

int32_t EngineString::find(const EngineString& needle, int32_t start) const {
  if (start < 0) start = 0;
  // Here start may equal the length, where an empty needle is still found; findChar answers -1 at
  // that position.
  if (start > length_) return -1;
  if (needle.length_ == 0) return start;
  std::string_view hay(data_ + start, static_cast<size_t>(length_ - start));
  size_t at = hay.find(needle.view());
  return at == std::string_view::npos ? -1 : start + static_cast<int32_t>(at);
}

int32_t EngineString::findChar(char c, int32_t start) const {
  if (start < 0) start = 0;
  if (start >= length_) return -1;
  const void* hit = std::memchr(data_ + start, c, static_cast<size_t>(length_ - start));
  return hit ? static_cast<int32_t>(static_cast<const char*>(hit) - data_) : -1;
}

bool EngineString::isInteger() const {
  std::string_view t = trimmedView(view());
  // One minus sign is allowed, directly before the digits; '+' is not. The size is not checked, so
  // a true result does not mean that toInt can hold the value.
  if (!t.empty() && t.front() == '-') t.remove_prefix(1);
  if (t.empty()) return false;
  return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool EngineString::isDigits() const {
  std::string_view t = trimmedView(view());
  if (t.empty()) return false;
  return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool EngineString::isBlank() const { return trimmedView(view()).empty(); }

// ---------------------------------------------------------------------------
// Conversions

int32_t EngineString::toInt() const {
  // long is 64 bits here: saturate at the 32-bit limits as a 32-bit strtol does.
  long v = std::strtol(data_, nullptr, 10);
  // Reading stops at the first character that is no digit: "12abc" gives 12, a text without a
  // leading number gives 0, and "3000000000" gives 2147483647.
  return static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

uint64_t EngineString::toUInt64() const { return parseUInt64Digits(view()); }

int64_t EngineString::toInt64() const { return parseInt64Digits(view()); }

// Numbers are always read in the "C" locale, whatever the process locale is.
float EngineString::toFloat() const { return static_cast<float>(platform::parseDoubleC(data_)); }

bool EngineString::toBool() const {
  // The words must be the whole text, in any case. Anything else is true only if it begins with a
  // nonzero number: "2x" is true, "yes" is false.
  if (equalsIgnoreCase("true")) return true;
  if (equalsIgnoreCase("false")) return false;
  return std::strtol(data_, nullptr, 10) != 0;
}

void EngineString::toWideString(std::u16string& out) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data_);
  const size_t size = static_cast<size_t>(length_);
  // UTF-16 never needs more units than UTF-8 needs bytes: the units are
  // written in place and the string cut to them after.
  out.resize(size);
  char16_t* const first = out.data();
  char16_t* to = first;
  size_t i = 0;
  while (i < size) {
    // Zero bytes count as ASCII and are carried into the result, whereas utf16ToUtf8 stops at a
    // zero unit.
    while (i + kAsciiStep <= size && asciiBytes(bytes + i)) {
      for (size_t k = 0; k < kAsciiStep; ++k) to[k] = bytes[i + k];
      to += kAsciiStep;
      i += kAsciiStep;
    }
    if (i == size) break;
    // The bound of one unit per byte holds here as well: a malformed byte becomes one U+FFFD, and
    // a pair comes from four bytes.
    to = putUtf16(to, decodeUtf8(bytes, size, i));
  }
  out.resize(static_cast<size_t>(to - first));
}

std::u16string EngineString::toWideString() const {
  std::u16string out;
  toWideString(out);
  return out;
}

// The caller owns the returned array, which is zero-terminated, and must release it with delete[].
char16_t* EngineString::toWide() const {
  std::u16string w = toWideString();
  // UTF-16 never needs more units than UTF-8 needs bytes.
  auto* out = new char16_t[static_cast<size_t>(length_) + 1];
  std::copy(w.begin(), w.end(), out);
  out[w.size()] = 0;
  return out;
}

// Escapes every byte outside the unreserved URL characters (letters, digits,
// '-', '_', '.', '~') as %XX, '+' and ' ' included, so that a receiver that
// reads '+' as a blank still gets the original text back.
EngineString EngineString::urlEscape() const {
  static const char kHex[] = "0123456789ABCDEF";
  EngineString out;
  out.reserve(length_ + 10);
  for (int32_t i = 0; i < length_; ++i) {
    unsigned char c = static_cast<unsigned char>(data_[i]);
    if (isUrlUnreserved(c)) {
      out.appendChar(static_cast<char>(c));
    } else {
      // The byte 0x2F, '/', becomes "%2F". c is unsigned, so both halves are valid indexes into
      // kHex.
      char esc[3] = {'%', kHex[c >> 4], kHex[c & 15]};
      out.appendBytes(esc, 3);
    }
  }
  return out;
}

// Decodes every %XX with two hexadecimal digits; anything else, '+'
// included, is kept as it is.
EngineString EngineString::urlUnescape() const {
  EngineString out;
  out.reserve(length_ + 10);
  for (int32_t i = 0; i < length_; ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is kept as it is.
    if (data_[i] == '%' && i + 2 < length_) {
      int hi = hexValue(data_[i + 1]);
      int lo = hexValue(data_[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.appendChar(static_cast<char>(hi * 16 + lo));
        // The loop's own ++i passes the third character. The output is not decoded again: "%2541"
        // gives "%41".
        i += 2;
        continue;
      }
    }
    out.appendChar(data_[i]);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Tokens and pieces

void EngineString::readToken(EngineString& out) {
  // The token is taken out first and then replaces the whole text, whose read position starts
  // over.
  if (&out == this) {
    EngineString token;
    readToken(token);
    assignBytes(token.data_, token.length_);
    return;
  }
  const std::string_view token = readTokenView();
  out.assignBytes(token.data(), static_cast<int32_t>(token.size()));
}

// The view points into this string's storage and holds only until the text is changed or moved.
// Bytes below 33 separate tokens.
std::string_view EngineString::readTokenView() {
  uint32_t pos = readPos_;
  const uint32_t len = static_cast<uint32_t>(length_);
  while (pos < len && static_cast<unsigned char>(data_[pos]) < 33) ++pos;
  // The end of the text gives an empty view, but so does a quoted "" token; the size alone does
  // not tell them apart.
  if (pos >= len) {
    readPos_ = pos;
    return std::string_view();
  }
  uint32_t begin;
  uint32_t end;
  // A quote at the start of a token makes blanks part of it: say "a b" c reads as say, a b and c.
  // There is no escape for a quote inside, and a quote in the middle of a bare token is an
  // ordinary character.
  if (data_[pos] == '"') {
    begin = pos + 1;
    const void* close = std::memchr(data_ + begin, '"', len - begin);
    if (close != nullptr) {
      end = static_cast<uint32_t>(static_cast<const char*>(close) - data_);
      readPos_ = end + 1;
    } else {
      end = len;
      // Without a closing quote the token runs to the end. The position past the end makes the
      // next call find nothing.
      readPos_ = len + 1;
    }
  } else {
    begin = pos;
    end = pos;
    while (end < len && static_cast<unsigned char>(data_[end]) >= 33) ++end;
    readPos_ = end;
  }
  return std::string_view(data_ + begin, end - begin);
}

std::vector<EngineString> EngineString::split(char delimiter, bool skipEmpty) const {
  std::vector<EngineString> pieces;
  int32_t begin = 0;
  for (;;) {
    int32_t end = findChar(delimiter, begin);
    if (end < 0) end = length_;
    // "a,,b" gives "a", "" and "b", or just "a" and "b" with skipEmpty.
    if (!skipEmpty || end > begin) pieces.push_back(substring(begin, end));
    // A delimiter at the very end does not stop the loop: one more round adds the empty piece
    // after it, unless skipEmpty is set. An empty string likewise gives one empty piece.
    if (end >= length_) break;
    begin = end + 1;
  }
  return pieces;
}
