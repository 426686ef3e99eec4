/*
 * Walks a resource file chunk by chunk. Each chunk's kind is looked up in a table, its count is
 * checked against the bytes left, and its records are either skipped field by field or built and
 * handed to the resource manager. Since records carry no length, a skip must consume exactly the
 * bytes its record takes, or the next kind string is read from the wrong place. Damage travels as
 * ResourceReadError up to tryParseResourceFile, which makes the message; parseResourceFile makes
 * that message fatal.
 */
#include "scene/resource_file.h"

#include <cstring>
#include <memory>

#include "base/log.h"
#include "scene/resource.h"
#include "scene/resource_error.h"
#include "scene/resource_manager.h"
#include "scene/skeleton.h"

MemoryBinaryReader::MemoryBinaryReader(const void* data, size_t size, const EngineString& name) {
  fileName_.assign(name);
  buffer_.assignBytes(static_cast<const char*>(data), static_cast<int32_t>(size));
  failed_ = false;
}

namespace {

enum class Kind { kMesh, kTexture, kShader, kMaterial, kBody, kSkeleton, kAnimation, kPhysicsMaterial };

struct KindRow {
  const char* name;
  Kind kind;
  // The fewest bytes a record of the kind can take.
  uint32_t minBytes;
};

// minBytes counts empty strings as their 4-byte length and empty lists as their count. A texture
// is 4 + 4 = 8, a shader 4 + 8 + 4 + 4 + 4 = 24. A value set too high would refuse good files.
constexpr KindRow kKinds[] = {
    {"mesh", Kind::kMesh, 32},
    {"texture", Kind::kTexture, 8},
    {"shader", Kind::kShader, 24},
    {"material", Kind::kMaterial, 48},
    {"body", Kind::kBody, 16},
    {"skeleton", Kind::kSkeleton, 8},
    {"skeleton_anim", Kind::kAnimation, 12},
    {"physics_material", Kind::kPhysicsMaterial, 12},
};

const KindRow* findKind(const EngineString& kind) {
  for (const KindRow& row : kKinds) {
    if (kind == row.name) return &row;
  }
  return nullptr;
}

// Skipping moves the read cursor without copying anything out.
void skipBytes(Stream& reader, int64_t count, uint32_t size) {
  // The bound check guarantees that n times size fits in the bytes left, so the product below can
  // neither wrap nor carry the cursor past the end. A negative count skips nothing.
  int32_t n = boundResourceCount(reader, count, size);
  EngineString& data = reader.buffer();
  data.setReadPos(data.readPos() + static_cast<uint32_t>(n) * size);
}

uint32_t takeU32(Stream& reader) {
  uint32_t value = 0;
  reader.readUInt32(value);
  requireResourceData(reader);
  return value;
}

int32_t takeI32(Stream& reader) {
  int32_t value = 0;
  reader.readInt32(value);
  requireResourceData(reader);
  return value;
}

// A string length past the data is the file ending early, as for the
// strings that are read.
void skipString(Stream& reader) {
  int32_t length = takeI32(reader);
  // The sign is tested first, because the cast would turn a negative length into a large positive
  // one.
  if (length < 0 || static_cast<uint32_t>(length) > resourceBytesLeft(reader)) {
    throw ResourceReadError("Unexpected End of File while reading file: " + reader.fileName().str(), false);
  }
  EngineString& data = reader.buffer();
  data.setReadPos(data.readPos() + static_cast<uint32_t>(length));
}

void skipTexture(Stream& reader) {
  skipString(reader);
  skipBytes(reader, 1, 4);
}

void skipShader(Stream& reader) {
  skipString(reader);
  skipBytes(reader, 2, 4);
  skipString(reader);
  // 4 is the least a string takes, its length alone. The 16 below is one i32 and three u32.
  int32_t n = boundResourceCount(reader, takeI32(reader), 4);
  for (int32_t i = 0; i < n; ++i) skipString(reader);
  skipBytes(reader, takeI32(reader), 16);
}

void skipMaterial(Stream& reader) {
  skipString(reader);
  skipBytes(reader, 1, 4);
  for (int i = 0; i < 6; ++i) skipString(reader);
  skipBytes(reader, 4, 4);
}

void skipMesh(Stream& reader, int32_t version) {
  skipString(reader);
  uint32_t meshFlags = takeU32(reader);
  skipString(reader);
  skipBytes(reader, takeU32(reader), 12);
  // An empty group is its i32 and its entry count, 8 bytes. An empty frame further down is its
  // time and two counts, 12 bytes.
  int32_t groups = boundResourceCount(reader, takeU32(reader), 8);
  for (int32_t i = 0; i < groups; ++i) {
    skipBytes(reader, 1, 4);
    skipBytes(reader, takeU32(reader), 8);
  }
  int32_t frames = boundResourceCount(reader, takeI32(reader), 12);
  for (int32_t i = 0; i < frames; ++i) {
    skipBytes(reader, 1, 4);
    skipBytes(reader, takeU32(reader), 12);
    skipBytes(reader, takeU32(reader), 12);
  }
  // i32, u32, a position, the optional extra block, two texture floats and
  // the optional second pair.
  uint32_t corner = 4 + 4 + 12 + 8;
  // The extra block is three floats and a byte, 13 bytes. A corner is thus 36 bytes by default,
  // and in version 1 it is 49 with the extra block, 28 without the second pair and 41 with both
  // flags set.
  if (version == 1 && (meshFlags & mesh_flag::kCornerExtra) != 0) corner += 13;
  if (!(version == 1 && (meshFlags & mesh_flag::kNoSecondPair) != 0)) corner += 8;
  skipBytes(reader, takeU32(reader), corner);
  skipBytes(reader, takeU32(reader), 12);
}

// Builds and reads one resource and registers it. While it is read it
// lives in pending, so that an error can still name it.
template <typename T>
void readResource(BinaryReader& reader, const EngineString& path, ResourceManager& into,
                  std::unique_ptr<Resource>& pending) {
  auto resource = std::make_unique<T>();
  // The reference outlasts the move into pending, as only ownership changes hands. It also keeps
  // the concrete type, which read needs because Resource does not declare it.
  T& record = *resource;
  pending = std::move(resource);
  record.read(reader);
  // The move empties pending, so damage found in a later record is not blamed on this resource.
  into.registerResource(std::move(pending), path);
}

// Reads the records; throws ResourceReadError on damage.
void parseRecords(BinaryReader& reader, const EngineString& path, ResourceManager& into,
                  std::unique_ptr<Resource>& pending) {
  EngineString kind;
  reader.readString(kind);
  requireResourceData(reader);
  int32_t version = 0;
  // The header is optional: any other first string is already the kind of the first chunk, or
  // "end" for a file without chunks.
  if (kind == "rfver ") {
    version = takeI32(reader);
    reader.readString(kind);
    requireResourceData(reader);
  }
  while (!(kind == "end")) {
    const KindRow* row = findKind(kind);
    if (row == nullptr) throw ResourceReadError("Unrecognized resource type " + kind.str(), false);
    int32_t count = boundResourceCount(reader, takeI32(reader), row->minBytes);
    for (int32_t i = 0; i < count; ++i) {
      switch (row->kind) {
        case Kind::kMesh: skipMesh(reader, version); break;
        case Kind::kTexture: skipTexture(reader); break;
        case Kind::kShader: skipShader(reader); break;
        case Kind::kMaterial: skipMaterial(reader); break;
        case Kind::kPhysicsMaterial: readResource<PhysicsMaterial>(reader, path, into, pending); break;
        case Kind::kBody: readResource<Body>(reader, path, into, pending); break;
        case Kind::kSkeleton: readResource<SkeletonModel>(reader, path, into, pending); break;
        case Kind::kAnimation: readResource<SkeletonAnimation>(reader, path, into, pending); break;
      }
    }
    reader.readString(kind);
    requireResourceData(reader);
  }
}

}  // namespace

std::string tryParseResourceFile(BinaryReader& reader, const EngineString& path,
                                 ResourceManager& into) {
  std::unique_ptr<Resource> pending;
  try {
    parseRecords(reader, path, into, pending);
  } catch (const ResourceReadError& error) {
    // Only a record that does not fit gets the resource and file names added, and only while one
    // is being read. Other errors are complete messages already.
    if (!error.aboutResource() || !pending) return error.what();
    return "Unable to read resource " + pending->name.str() + " in file " + path.str() + ": " +
           error.what();
  }
  return std::string();
}

void parseResourceFile(BinaryReader& reader, const EngineString& path, ResourceManager& into) {
  std::string error = tryParseResourceFile(reader, path, into);
  // Passed as an argument because the text can hold names from the file, where a "%" would
  // otherwise be taken as a format.
  if (!error.empty()) fatalError("%s", error.c_str());
}

void parseResourceFile(BinaryReader& reader, const EngineString& path) {
  parseResourceFile(reader, path, gResourceManager);
}
