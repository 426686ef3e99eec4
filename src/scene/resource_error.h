// Damaged resource data. The record readers of resource files (body parts,
// bodies, skeletons, animations, the skipped records) throw ResourceReadError
// when the data cannot be what it claims: it ends early, a count or length
// runs past the bytes left, or a record does not fit the data model. The
// resource file reader catches it and ends the start-up with a fatal error
// naming the file (and the resource, where there is one).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

class Stream;

class ResourceReadError : public std::runtime_error {
 public:
  // aboutResource: the text describes a record that does not fit, and the
  // file reader adds the resource's and the file's names to it. Otherwise the
  // text is the whole message.
  ResourceReadError(const std::string& text, bool aboutResource)
      : std::runtime_error(text), aboutResource_(aboutResource) {}
  bool aboutResource() const { return aboutResource_; }

 private:
  bool aboutResource_;
};

// A record that does not fit, e.g. "a face of 5 vertices".
[[noreturn]] void throwBadResource(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The bytes of a reader's data after its read cursor (0 for a writer).
uint32_t resourceBytesLeft(const Stream& stream);
// Throws "Unexpected End of File while reading file: <name>" when a read of
// the stream ran out of data.
void requireResourceData(const Stream& stream);
// A count read from a resource file, refused ("Invalid record count %d in
// file: %s") when count times minBytes cannot fit in the bytes left; a
// negative count reads as 0. Returns the count to use.
int32_t boundResourceCount(const Stream& stream, int64_t count, uint32_t minBytes);
