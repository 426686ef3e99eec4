// TextReader (tokens from a whole text file in memory) and TextWriter (values
// as tokens, each followed by one blank).
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/stream.h"
#include "base/text_utils.h"

// ---------------------------------------------------------------------------
// TextReader

TextReader::~TextReader() = default;

bool TextReader::open(const EngineString& path) { return loadWholeFile(path, true); }

bool TextReader::openFile(const EngineString& path, const platform::ReadableFile& file) {
  return loadOpenedFile(path, file, true);
}

void TextReader::close() { failed_ = true; }

void TextReader::skipToToken() {
  // Bytes below 33 separate tokens; only a byte of 33 or above starts one.
  uint32_t length = static_cast<uint32_t>(buffer_.length());
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
  uint32_t pos = buffer_.readPos();
  while (pos < length && bytes[pos] < 33) ++pos;
  buffer_.setReadPos(pos);
  if (pos >= length) {
    fatalError("Unexpected End of File while reading file: %s", fileName_.c_str());
  }
}

const EngineString& TextReader::nextToken() {
  skipToToken();
  buffer_.readToken(token_);
  return token_;
}

void TextReader::readFloat(float& out) {
  // The value is strtod's (in the "C" locale the server keeps) narrowed to
  // float. A plain decimal token of at most 15 digits ("24.000000", "-0.5")
  // is converted in place: its digits as a whole number are exact in a
  // double, so is 10^fraction digits, and one correctly rounded division of
  // the two is the correctly rounded value strtod gives. Any other token
  // (exponent, more digits, trailing bytes, quoted) goes through strtod.
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  constexpr int32_t kMostDigits = 15;
  skipToToken();
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
  const uint32_t length = static_cast<uint32_t>(buffer_.length());
  uint32_t pos = buffer_.readPos();
  const bool negative = bytes[pos] == '-';
  if (negative || bytes[pos] == '+') ++pos;
  uint64_t digitsValue = 0;
  int32_t digits = 0;
  int32_t fractionDigits = 0;
  for (; pos < length && static_cast<unsigned>(bytes[pos] - '0') < 10u && digits <= kMostDigits; ++pos, ++digits) {
    digitsValue = digitsValue * 10 + static_cast<uint64_t>(bytes[pos] - '0');
  }
  if (pos < length && bytes[pos] == '.') {
    for (++pos; pos < length && static_cast<unsigned>(bytes[pos] - '0') < 10u && digits <= kMostDigits;
         ++pos, ++digits, ++fractionDigits) {
      digitsValue = digitsValue * 10 + static_cast<uint64_t>(bytes[pos] - '0');
    }
  }
  if (digits > 0 && digits <= kMostDigits && (pos >= length || bytes[pos] < 33)) {
    const double value = static_cast<double>(digitsValue) / kPowersOfTen[fractionDigits];
    out = static_cast<float>(negative ? -value : value);
    buffer_.setReadPos(pos);
    return;
  }
  out = static_cast<float>(std::strtod(nextToken().c_str(), nullptr));
}

void TextReader::readBool(bool& out) {
  const EngineString& token = nextToken();
  if (token.equalsIgnoreCase("true")) {
    out = true;
  } else if (token.equalsIgnoreCase("false")) {
    out = false;
  } else {
    out = std::strtol(token.c_str(), nullptr, 10) != 0;
  }
}

// Whole numbers are parsed from the buffer in place, without a copy of
// their token. An unquoted token (every number a module writer puts out) is
// parsed in the one pass that finds its end; a quoted one goes through its
// view. Both give what parseUInt64Digits, parseInt64Digits and
// parseDecimalInt give for the token's bytes: the digit sum taken from the
// left (value * 10 + digit) wraps to the same 64-bit value as the sum of
// each digit times its place.
uint64_t TextReader::readDigits64(bool signedValue) {
  skipToToken();
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
  const uint32_t length = static_cast<uint32_t>(buffer_.length());
  uint32_t pos = buffer_.readPos();
  if (bytes[pos] == '"') {
    const std::string_view token = buffer_.readTokenView();
    return signedValue ? static_cast<uint64_t>(parseInt64Digits(token)) : parseUInt64Digits(token);
  }
  const bool negative = signedValue && bytes[pos] == '-';
  if (negative) ++pos;
  uint64_t value = 0;
  for (; pos < length && bytes[pos] >= 33; ++pos) {
    value = value * 10 + static_cast<uint64_t>(static_cast<int64_t>(bytes[pos]) - 48);
  }
  buffer_.setReadPos(pos);
  return negative ? 0 - value : value;
}

int32_t TextReader::readDecimal32() {
  skipToToken();
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
  const uint32_t length = static_cast<uint32_t>(buffer_.length());
  uint32_t pos = buffer_.readPos();
  if (bytes[pos] == '"') return parseDecimalInt(buffer_.readTokenView());
  // At most the first 15 bytes count; a byte of 128 or above ends the
  // number (the token goes on).
  const uint32_t limit = length - pos > 15 ? pos + 15 : length;
  const bool negative = bytes[pos] == '-';
  if (negative) ++pos;
  uint32_t value = 0;
  for (; pos < limit && bytes[pos] >= 33 && bytes[pos] < 128; ++pos) {
    value = value * 10u + static_cast<uint32_t>(static_cast<int32_t>(bytes[pos]) - 48);
  }
  while (pos < length && bytes[pos] >= 33) ++pos;
  buffer_.setReadPos(pos);
  return static_cast<int32_t>(negative ? 0u - value : value);
}

void TextReader::readUInt64(uint64_t& out) { out = readDigits64(false); }

void TextReader::readInt64(int64_t& out) { out = static_cast<int64_t>(readDigits64(true)); }

void TextReader::readUInt32(uint32_t& out) { out = static_cast<uint32_t>(readDecimal32()); }

void TextReader::readInt32(int32_t& out) { out = readDecimal32(); }

void TextReader::readUInt8(uint8_t& out) { out = static_cast<uint8_t>(readDecimal32() & 0xFF); }

void TextReader::readString(EngineString& out) {
  skipToToken();
  buffer_.readToken(out);
}

std::string_view TextReader::readTokenView() {
  skipToToken();
  return buffer_.readTokenView();
}

void TextReader::readBlock(Stream& target) {
  int32_t n = 0;
  readInt32(n);
  target.clearBuffer();
  if (n <= 0) return;
  // A TextWriter puts two blanks between the length and the bytes.
  uint32_t pos = buffer_.readPos();
  for (int skipped = 0; skipped < 2 && pos < static_cast<uint32_t>(buffer_.length()) &&
                        buffer_.data()[pos] == ' ';
       ++skipped) {
    ++pos;
  }
  buffer_.setReadPos(pos);
  if (static_cast<uint32_t>(n) > bytesLeft()) {
    buffer_.setReadPos(static_cast<uint32_t>(buffer_.length()));
    failed_ = true;
    return;
  }
  target.buffer().appendBytes(buffer_.data() + pos, n);
  buffer_.setReadPos(pos + static_cast<uint32_t>(n));
}

// ---------------------------------------------------------------------------
// TextWriter

TextWriter::~TextWriter() { TextWriter::close(); }

bool TextWriter::open(const EngineString&) { return true; }

bool TextWriter::open(const EngineString& path, bool append) {
  closeFile();
  fileName_.assign(path);
  file_ = openNativeFile(path, append ? "a" : "w", false);
  failed_ = file_ == nullptr;
  openForWriting_ = file_ != nullptr;
  return file_ != nullptr;
}

bool TextWriter::adopt(std::FILE* file, const EngineString& path) {
  closeFile();
  fileName_.assign(path);
  file_ = file;
  failed_ = file_ == nullptr;
  openForWriting_ = file_ != nullptr;
  return file_ != nullptr;
}

void TextWriter::close() {
  if (!openForWriting_) return;
  flush();
  closeFile();
  failed_ = true;
  openForWriting_ = false;
}

bool TextWriter::flush() {
  int32_t length = buffer_.length();
  if (!openForWriting_ || !file_ || flushedLength_ >= length) return true;
  // The file is text: each LF goes out as CR LF.
  const char* p = buffer_.data() + flushedLength_;
  const char* end = buffer_.data() + length;
  bool ok = true;
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = lf ? lf : end;
    size_t size = static_cast<size_t>(stop - p);
    if (size > 0 && std::fwrite(p, 1, size, file_) != size) ok = false;
    if (lf && std::fwrite("\r\n", 1, 2, file_) != 2) ok = false;
    p = lf ? lf + 1 : end;
  }
  flushedLength_ = length;
  if (std::fflush(file_) != 0) ok = false;
  return ok;
}

void TextWriter::putToken(const char* text, size_t size) {
  buffer_.appendBytes(text, static_cast<int32_t>(size));
  buffer_.appendChar(' ');
  if (autoFlush_) flush();
}

namespace {

template <typename T>
struct Decimal {
  explicit Decimal(T value)
      : size(static_cast<size_t>(std::to_chars(text, text + sizeof text, value).ptr - text)) {}
  char text[24];
  size_t size;
};

}  // namespace

void TextWriter::writeFloat(float value) {
  char text[64];
  // The largest float takes 46 bytes with "%f".
  int n = std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  putToken(text, n > 0 ? static_cast<size_t>(n) : 0);
}

void TextWriter::writeBool(bool value) { putToken(value ? "1" : "0", 1); }

void TextWriter::writeUInt64(uint64_t value) {
  Decimal<uint64_t> d(value);
  putToken(d.text, d.size);
}

void TextWriter::writeInt64(int64_t value) {
  Decimal<int64_t> d(value);
  putToken(d.text, d.size);
}

void TextWriter::writeUInt32(uint32_t value) { writeInt32(static_cast<int32_t>(value)); }

void TextWriter::writeInt32(int32_t value) {
  Decimal<int32_t> d(value);
  putToken(d.text, d.size);
}

void TextWriter::writeUInt8(uint8_t value) {
  Decimal<uint32_t> d(value);
  putToken(d.text, d.size);
}

void TextWriter::writeCString(const char* text) {
  if (!text) text = "";
  putToken(text, std::strlen(text));
}

void TextWriter::writeString(const EngineString& text) {
  putToken(text.data(), static_cast<size_t>(text.length()));
}

void TextWriter::writeBlock(const Stream& source) {
  const EngineString& bytes = source.buffer();
  writeInt32(bytes.length());
  buffer_.appendChar(' ');
  buffer_.appendBytes(bytes.data(), bytes.length());
  if (autoFlush_) flush();
}
