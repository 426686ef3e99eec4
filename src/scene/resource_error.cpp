/*
 * Checks shared by the readers of resource data. Each one looks at the stream's state or the bytes
 * it has left and reports damage by throwing ResourceReadError, so callers need no return codes.
 * Text longer than the fixed buffer is cut.
 */
#include "scene/resource_error.h"

#include <cstdarg>
#include <cstdio>

#include "base/stream.h"

void throwBadResource(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  throw ResourceReadError(text, true);
}

uint32_t resourceBytesLeft(const Stream& stream) {
  const EngineString& data = stream.buffer();
  uint32_t length = static_cast<uint32_t>(data.length());
  // A cursor beyond the end counts as nothing left; the bare subtraction would wrap to a huge
  // number.
  return data.readPos() < length ? length - data.readPos() : 0;
}

void requireResourceData(const Stream& stream) {
  if (stream.isOk()) return;
  throw ResourceReadError(
      "Unexpected End of File while reading file: " + stream.fileName().str(), false);
}

int32_t boundResourceCount(const Stream& stream, int64_t count, uint32_t minBytes) {
  requireResourceData(stream);
  if (count <= 0) return 0;
  // Multiplied in 64 bits so that a large count cannot wrap to a small size. Five records of at
  // least 12 bytes need 60, so with 59 left the count is refused.
  if (count * static_cast<int64_t>(minBytes) > static_cast<int64_t>(resourceBytesLeft(stream)) ||
      count > 2147483647) {
    throw ResourceReadError("Invalid record count " + std::to_string(count) +
                                " in file: " + stream.fileName().str(),
                            false);
  }
  return static_cast<int32_t>(count);
}
