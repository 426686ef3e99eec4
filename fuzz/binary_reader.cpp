// The binary reader: a file read by a sequence of typed reads chosen by the
// input. Every read that leaves the stream usable returns exactly the bytes
// of the file at the cursor (little-endian values, strings as a 32-bit length
// and that many bytes); a read that runs out of data fails the stream and
// nothing is read from beyond the file.
//
// Input: byte 0 is the number n of reads, bytes 1..n choose them, the rest is
// the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/stream.h"
#include "fuzz_input.h"

namespace {

template <typename T>
T at(std::string_view file, size_t offset) {
  T value;
  std::memcpy(&value, file.data() + offset, sizeof(T));
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t reads = std::min<size_t>(data[0], size - 1);
  const uint8_t* choices = data + 1;
  const std::string_view file = fuzz::asText(data + 1 + reads, size - 1 - reads);
  const std::string path = fuzz::writeInput("file.bin", file);

  BinaryReader reader;
  fuzz::require(reader.open(EngineString(path.c_str())), "a readable file opens");
  size_t cursor = 0;
  for (size_t k = 0; k < reads && reader.isOk(); ++k) {
    const size_t left = file.size() - cursor;
    switch (choices[k] % 8) {
      case 0: {
        uint8_t v = 0xAA;
        reader.readUInt8(v);
        if (!reader.isOk()) break;
        fuzz::require(left >= 1 && v == at<uint8_t>(file, cursor), "u8 is the byte at the cursor");
        cursor += 1;
        break;
      }
      case 1: {
        int32_t v = 0x5A5A;
        reader.readInt32(v);
        if (!reader.isOk()) break;
        fuzz::require(left >= 4 && v == at<int32_t>(file, cursor), "i32 is the bytes at the cursor");
        cursor += 4;
        break;
      }
      case 2: {
        uint32_t v = 0x5A5A;
        reader.readUInt32(v);
        if (!reader.isOk()) break;
        fuzz::require(left >= 4 && v == at<uint32_t>(file, cursor), "u32 is the bytes at the cursor");
        cursor += 4;
        break;
      }
      case 3: {
        int64_t v = 0x5A5A;
        reader.readInt64(v);
        if (!reader.isOk()) break;
        fuzz::require(left >= 8 && v == at<int64_t>(file, cursor), "i64 is the bytes at the cursor");
        cursor += 8;
        break;
      }
      case 4: {
        uint64_t v = 0x5A5A;
        reader.readUInt64(v);
        if (!reader.isOk()) break;
        fuzz::require(left >= 8 && v == at<uint64_t>(file, cursor), "u64 is the bytes at the cursor");
        cursor += 8;
        break;
      }
      case 5: {
        float v = 1.5f;
        reader.readFloat(v);
        if (!reader.isOk()) break;
        fuzz::require(left >= 4, "a float has its four bytes");
        const uint32_t bits = at<uint32_t>(file, cursor);
        fuzz::require(std::memcmp(&v, &bits, 4) == 0, "float is the bytes at the cursor");
        cursor += 4;
        break;
      }
      case 6: {
        bool v = false;
        reader.readBool(v);
        if (!reader.isOk()) break;
        fuzz::require(left >= 1 && v == (at<uint8_t>(file, cursor) != 0), "bool is the byte at the cursor");
        cursor += 1;
        break;
      }
      default: {
        EngineString v("stale");
        reader.readString(v);
        if (!reader.isOk()) {
          fuzz::require(v.empty(), "a string that does not fit reads empty");
          break;
        }
        fuzz::require(left >= 4, "a string has its length");
        const int32_t length = at<int32_t>(file, cursor);
        fuzz::require(length >= 0 && static_cast<size_t>(length) <= left - 4 &&
                          v.view() == file.substr(cursor + 4, static_cast<size_t>(length)),
                      "a string is its length's bytes after the length");
        cursor += 4 + static_cast<size_t>(length);
        break;
      }
    }
  }
  return 0;
}
