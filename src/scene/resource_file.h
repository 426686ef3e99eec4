// The resource file reader. A resource file (".brf") is a sequence of
// chunks, each a kind string, an i32 count and that many records of the
// kind; all values little-endian, strings an i32 length and their bytes:
//
//   [string "rfver " | i32 version]       optional header, else version 0
//   { string kind | i32 count | count records }
//   string "end"                          nothing after it is read
//
// Kinds built and registered (scene/resource.h, scene/skeleton.h):
// "physics_material", "body", "skeleton", "skeleton_anim". Kinds read field
// by field and dropped:
//
//   texture   string name | u32
//   shader    string name | u32 | u32 | string | i32 n | n strings | i32 m |
//             m times (i32, u32, u32, u32)
//   material  string name | u32 | string shader | five strings | four f32
//   mesh      string name | u32 mesh flags | string material |
//             u32 p | p times 3 f32 |
//             u32 g | g groups: i32 | u32 e | e times (i32, f32) |
//             i32 fc | fc frames: i32 time | u32 a | a times 3 f32 |
//                                 u32 b | b times 3 f32 |
//             u32 v | v corners: i32 | u32 | 3 f32 |
//                     [3 f32 | u8: version 1 and flag bit 16] | 2 f32 |
//                     [2 f32: unless version 1 and flag bit 17] |
//             u32 t | t times 3 i32
//
// Any other kind is fatal ("Unrecognized resource type %s"). The format has
// no lengths, so every count and string length is checked against the bytes
// left before anything is read or allocated for it: a file that ends before
// "end", a count that cannot fit, or a record the data model cannot hold is
// a fatal error naming the file.
#pragma once

#include <cstddef>
#include <string>

#include "base/stream.h"

class ResourceManager;

// Mesh flag bits that change the corner layout in version 1 files.
namespace mesh_flag {
// Each corner carries the extra block (3 f32 and a u8).
inline constexpr uint32_t kCornerExtra = 1u << 16;
// Corners lack the second texture pair.
inline constexpr uint32_t kNoSecondPair = 1u << 17;
}  // namespace mesh_flag

// Reads a whole file from an opened reader and registers each built resource
// in file order, with path as its file. Any damage is fatal.
void parseResourceFile(BinaryReader& reader, const EngineString& path);
void parseResourceFile(BinaryReader& reader, const EngineString& path, ResourceManager& into);

// The same, returning the fatal text instead of raising it ("" when the
// file was read). Resources read before the damage stay registered.
std::string tryParseResourceFile(BinaryReader& reader, const EngineString& path,
                                 ResourceManager& into);

// A BinaryReader over bytes already in memory, named like a file.
class MemoryBinaryReader : public BinaryReader {
 public:
  MemoryBinaryReader(const void* data, size_t size, const EngineString& name);
};
