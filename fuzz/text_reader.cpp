// The text reader over a file of arbitrary bytes: a sequence of typed reads
// (picked by the first byte) until the file runs out of tokens.
//
// Properties: the read cursor never moves back; the reader stops with "ERROR:
// Unexpected End of File while reading file: <path>" exactly when nothing but
// blanks and control bytes is left; reopening the reader starts again from
// the first token.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "base/stream.h"
#include "fuzz_input.h"

namespace {

bool onlySeparatorsFrom(const EngineString& buffer, uint32_t pos) {
  for (int64_t i = pos; i < buffer.length(); ++i) {
    if (static_cast<unsigned char>(buffer.data()[i]) > 32) return false;
  }
  return true;
}

// One typed read; which one is picked by the op number.
void readOne(TextReader& reader, uint32_t op, TextReader& blockTarget) {
  EngineString text;
  float f = 0;
  bool b = false;
  uint64_t u64 = 0;
  int64_t i64 = 0;
  uint32_t u32 = 0;
  int32_t i32 = 0;
  uint8_t u8 = 0;
  switch (op % 9) {
    case 0: reader.readString(text); break;
    case 1: reader.readFloat(f); break;
    case 2: reader.readBool(b); break;
    case 3: reader.readUInt64(u64); break;
    case 4: reader.readInt64(i64); break;
    case 5: reader.readUInt32(u32); break;
    case 6: reader.readInt32(i32); break;
    case 7: reader.readUInt8(u8); break;
    default: reader.readBlock(blockTarget); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pattern = data[0];
  const std::filesystem::path file = fuzz::tempFolder() / "text.txt";
  fuzz::writeInput(file, data + 1, size - 1);
  const EngineString path(file.string().c_str());
  const std::string eof = "ERROR: Unexpected End of File while reading file: " + path.str();

  fuzz::FatalErrorsThrow fatalErrorsThrow;
  TextReader reader;
  TextReader blockTarget;
  if (!reader.open(path)) fuzz::propertyFailed("the input file did not open");

  EngineString firstToken;
  bool haveFirst = false;
  try {
    reader.readString(firstToken);
    haveFirst = true;
  } catch (const fuzz::FatalErrorThrown&) {
  }

  // Every read takes at least one byte, so the file ends within size reads.
  for (size_t step = 0; step <= size + 1; ++step) {
    const uint32_t before = reader.buffer().readPos();
    try {
      readOne(reader, pattern + static_cast<uint32_t>(step) * 7u, blockTarget);
    } catch (const fuzz::FatalErrorThrown&) {
      if (gFatalErrorText.str() != eof) fuzz::propertyFailed(gFatalErrorText.c_str());
      if (!onlySeparatorsFrom(reader.buffer(), before)) fuzz::propertyFailed("end of file with a token left");
      break;
    }
    if (reader.buffer().readPos() < before) fuzz::propertyFailed("the read cursor moved back");
    if (step == size + 1) fuzz::propertyFailed("the reads did not reach the end of the file");
  }

  reader.close();
  if (!reader.open(path)) fuzz::propertyFailed("the input file did not reopen");
  if (haveFirst) {
    EngineString again;
    reader.readString(again);
    if (!again.equalsString(firstToken)) fuzz::propertyFailed("a reopened reader did not start over");
  }
  return 0;
}
