/*
 * Compiles the text description into resource file bytes. The text is first split into numbered
 * lines of tokens, and a cursor then walks them. For each run of lines of one kind the record
 * writers pull typed tokens from the cursor and append binary fields to a buffer, which goes out
 * behind its kind and count. Wrong input throws a Mistake from wherever it is noticed, and
 * compileResourceDescription turns that into the error text. The mesh layout written here has to
 * agree with the one the resource file reader skips.
 */
#include "scene/resource_description.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/stream.h"
#include "platform/c_numbers.h"
#include "scene/body_part.h"
#include "scene/resource.h"
#include "scene/resource_file.h"
#include "scene/skeleton.h"

namespace {

struct Mistake : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One line that holds something. number is its 1-based place in the text, blank and comment lines
// counted, and tokens has at least one entry because splitLines drops the others.
struct Line {
  int number;
  std::vector<std::string> tokens;
};

// Hands out tokens in order. line_ counts the lines started, so lines_[line_] is the next line and
// lines_[line_ - 1] the current one. nextLine must therefore run before a token is read or fail is
// called.
class Cursor {
 public:
  explicit Cursor(std::vector<Line> lines) : lines_(std::move(lines)) {}

  bool atEnd() const { return line_ >= lines_.size(); }
  const std::string& peekKind() const { return lines_[line_].tokens[0]; }
  // Starts the next line, which must begin with kind (any kind when empty).
  void nextLine(const char* kind = nullptr) {
    if (atEnd()) throw Mistake("line " + std::to_string(lines_.back().number) + ": missing lines");
    ++line_;
    // Token 0 is the line's kind, which peekKind and the check below look at, so values start at
    // token 1.
    token_ = 1;
    if (kind != nullptr && current().tokens[0] != kind) fail(std::string("expected \"") + kind + "\"");
  }
  std::string text() {
    if (token_ >= current().tokens.size()) fail("missing value");
    return current().tokens[token_++];
  }
  float real() {
    std::string t = text();
    char* end = nullptr;
    double v = platform::parseDoubleC(t.c_str(), &end);
    // The whole token must be a number: "1.5x" stops at the x and is refused.
    if (end == t.c_str() || *end != 0) fail("not a number: " + t);
    return static_cast<float>(v);
  }
  int64_t integer() {
    std::string t = text();
    char* end = nullptr;
    // strtoll reports a value out of range through errno and does not reset it on success, so an
    // old error has to be cleared first.
    errno = 0;
    // Base 0 takes the C prefixes: "0x10" is 16 and "010" is 8.
    long long v = std::strtoll(t.c_str(), &end, 0);
    if (end == t.c_str() || *end != 0 || errno != 0) fail("not an integer: " + t);
    return v;
  }
  // Both narrowing readers keep the low 32 bits, so flags may be written as -1, which u32 gives as
  // 0xFFFFFFFF.
  int32_t i32() { return static_cast<int32_t>(integer()); }
  uint32_t u32() { return static_cast<uint32_t>(integer()); }
  Vector3 vector() {
    float x = real();
    float y = real();
    float z = real();
    return {x, y, z};
  }
  // Refuses tokens left over on the current line. It has to run before nextLine, which would pass
  // over them silently.
  void done() {
    if (token_ < current().tokens.size()) fail("unexpected " + current().tokens[token_]);
  }
  [[noreturn]] void fail(const std::string& what) const {
    throw Mistake("line " + std::to_string(current().number) + ": " + what);
  }

 private:
  const Line& current() const { return lines_[line_ - 1]; }

  std::vector<Line> lines_;
  size_t line_ = 0;
  size_t token_ = 1;
};

std::vector<Line> splitLines(std::string_view text) {
  std::vector<Line> lines;
  int number = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view row = text.substr(pos, end - pos);
    ++number;
    Line line{number, {}};
    size_t i = 0;
    // Every byte up to the space is a blank, which covers tabs and the carriage return of CRLF
    // text. The unsigned cast keeps bytes from 0x80 up, as in UTF-8 names, from comparing as
    // negative and splitting a token.
    while (i < row.size()) {
      while (i < row.size() && static_cast<unsigned char>(row[i]) <= ' ') ++i;
      size_t start = i;
      while (i < row.size() && static_cast<unsigned char>(row[i]) > ' ') ++i;
      if (i > start) line.tokens.emplace_back(row.substr(start, i - start));
    }
    // Only a "#" that opens the first token makes a comment; further along the line it is part of
    // an ordinary token.
    if (!line.tokens.empty() && line.tokens[0][0] != '#') lines.push_back(std::move(line));
    pos = end + 1;
  }
  return lines;
}

// Reads a part from the current line, starting at its kind. member is true for the parts of a
// composite and makes a nested "composite" fall through to the unknown kind failure, so the
// recursion is one level deep.
std::unique_ptr<BodyPart> readPart(Cursor& in, bool member) {
  std::string kind = in.text();
  if (kind == "sphere") {
    float r = in.real();
    auto part = std::make_unique<SphereBodyPart>(in.vector(), r);
    part->flags = in.u32();
    return part;
  }
  if (kind == "capsule") {
    float r = in.real();
    // The first end point needs its own statement: the order in which function arguments are
    // evaluated is unspecified, so two vector() calls in one argument list could swap the ends.
    Vector3 a = in.vector();
    auto part = std::make_unique<CapsuleBodyPart>(a, in.vector(), r);
    part->flags = in.u32();
    return part;
  }
  if (kind == "face") {
    auto part = std::make_unique<FaceBodyPart>();
    int64_t n = in.integer();
    // Checked before the loop below, which writes into the face's vertex arrays by index.
    if (n < 0 || n > 4) in.fail("a face holds 0 to 4 vertices");
    part->vertexCount = static_cast<int32_t>(n);
    // A new part has not been moved, so its local and its current vertices start out equal.
    for (int32_t i = 0; i < part->vertexCount; ++i) part->localVertices[i] = part->vertices[i] = in.vector();
    part->flags = in.u32();
    part->computeNormal();
    part->updateBox();
    return part;
  }
  if (kind == "manifold") {
    auto part = std::make_unique<ManifoldBodyPart>();
    int64_t n = in.integer();
    if (n < 0) in.fail("negative vertex count");
    for (int64_t i = 0; i < n; ++i) part->localVertices.push_back(in.vector());
    part->vertices = part->localVertices;
    int64_t m = in.integer();
    if (m < 0) in.fail("negative face count");
    for (int64_t i = 0; i < m; ++i) {
      ManifoldFace face;
      face.flags = in.u32();
      int64_t k = in.integer();
      if (k < 0 || k > 4) in.fail("a manifold face holds 0 to 4 vertices");
      face.vertexCount = static_cast<int32_t>(k);
      for (int32_t j = 0; j < face.vertexCount; ++j) face.vertexIndices[j] = in.i32();
      part->faces.push_back(face);
    }
    part->updateBox();
    return part;
  }
  if (kind == "composite" && !member) {
    auto part = std::make_unique<CompositeBodyPart>();
    int64_t n = in.integer();
    // The composite's own line ends at the count. Each member then has a line of its own, closed
    // by the done() in the loop.
    in.done();
    for (int64_t i = 0; i < n; ++i) {
      in.nextLine("part");
      part->parts.push_back(readPart(in, true));
      // The back pointer stays valid when part is returned, because only the owning pointer moves
      // and not the composite itself.
      part->parts.back()->parent = part.get();
      in.done();
    }
    // Runs once all members are in, since the composite's box depends on them.
    part->updateBox();
    return part;
  }
  in.fail("unknown part kind " + kind);
}

void writeMesh(Cursor& in, BinaryWriter& out, int32_t version) {
  out.writeCString(in.text().c_str());
  uint32_t flags = in.u32();
  out.writeUInt32(flags);
  out.writeCString(in.text().c_str());
  // The text gives all five counts together, while the record puts each one directly before its
  // data, so they are read ahead here.
  uint32_t points = in.u32();
  uint32_t groups = in.u32();
  int32_t frames = in.i32();
  uint32_t corners = in.u32();
  uint32_t faces = in.u32();
  out.writeUInt32(points);
  for (uint32_t i = 0; i < points; ++i) {
    out.writeFloat(static_cast<float>(i));
    out.writeFloat(0.5f);
    out.writeFloat(-1.0f);
  }
  out.writeUInt32(groups);
  for (uint32_t i = 0; i < groups; ++i) {
    out.writeInt32(static_cast<int32_t>(i));
    out.writeUInt32(1);
    // Wraps the index into the points written above: with 3 points, groups 0 to 4 get 0, 1, 2, 0,
    // 1. The inner test avoids a division by zero when there are no points.
    out.writeInt32(static_cast<int32_t>(i % (points ? points : 1)));
    out.writeFloat(1.0f);
  }
  out.writeInt32(frames);
  for (int32_t i = 0; i < frames; ++i) {
    out.writeInt32(i * 10);
    out.writeUInt32(1);
    for (int k = 0; k < 3; ++k) out.writeFloat(0.25f);
    out.writeUInt32(1);
    for (int k = 0; k < 3; ++k) out.writeFloat(0.75f);
  }
  // The two flag bits change the corner layout in version 1 only. skipMesh applies the same
  // conditions, and if the two differed the reader would lose its place in every record that
  // follows.
  bool extra = version == 1 && (flags & mesh_flag::kCornerExtra) != 0;
  bool noSecondPair = version == 1 && (flags & mesh_flag::kNoSecondPair) != 0;
  out.writeUInt32(corners);
  for (uint32_t i = 0; i < corners; ++i) {
    out.writeInt32(static_cast<int32_t>(i % (points ? points : 1)));
    out.writeUInt32(0xFFFFFFFFu);
    for (int k = 0; k < 3; ++k) out.writeFloat(k == 2 ? 1.0f : 0.0f);
    if (extra) {
      for (int k = 0; k < 3; ++k) out.writeFloat(k == 0 ? 1.0f : 0.0f);
      out.writeUInt8(1);
    }
    out.writeFloat(0.0f);
    out.writeFloat(1.0f);
    if (!noSecondPair) {
      out.writeFloat(1.0f);
      out.writeFloat(0.0f);
    }
  }
  out.writeUInt32(faces);
  for (uint32_t i = 0; i < faces; ++i) {
    // Three consecutive corners, wrapped: with 4 corners, face 2 gets 2, 3, 0.
    for (uint32_t k = 0; k < 3; ++k) out.writeInt32(static_cast<int32_t>((i + k) % (corners ? corners : 1)));
  }
}

// Writes one record of kind (the rest of the current line, and the lines
// that belong to it) into out.
void writeRecord(const std::string& kind, Cursor& in, BinaryWriter& out, int32_t version) {
  if (kind == "physics_material") {
    PhysicsMaterial material;
    material.name = in.text().c_str();
    material.flags = in.u32();
    material.value = in.real();
    material.write(out);
  } else if (kind == "texture") {
    out.writeCString(in.text().c_str());
    out.writeUInt32(in.u32());
  } else if (kind == "shader") {
    out.writeCString(in.text().c_str());
    out.writeUInt32(in.u32());
    out.writeUInt32(in.u32());
    out.writeCString(in.text().c_str());
    int32_t n = in.i32();
    out.writeInt32(n);
    for (int32_t i = 0; i < n; ++i) out.writeCString(in.text().c_str());
    int32_t m = in.i32();
    out.writeInt32(m);
    for (int32_t i = 0; i < m; ++i) {
      out.writeInt32(in.i32());
      for (int k = 0; k < 3; ++k) out.writeUInt32(in.u32());
    }
  } else if (kind == "material") {
    out.writeCString(in.text().c_str());
    out.writeUInt32(in.u32());
    for (int i = 0; i < 6; ++i) out.writeCString(in.text().c_str());
    for (int i = 0; i < 4; ++i) out.writeFloat(in.real());
  } else if (kind == "mesh") {
    writeMesh(in, out, version);
  } else if (kind == "body") {
    Body body;
    body.name = in.text().c_str();
    body.root = readPart(in, false);
    body.write(out);
  } else if (kind == "skeleton") {
    SkeletonModel model;
    model.name = in.text().c_str();
    int64_t n = in.integer();
    in.done();
    for (int64_t i = 0; i < n; ++i) {
      in.nextLine("bone");
      SkeletonModelBone bone;
      bone.parent = in.i32();
      bone.name = in.text().c_str();
      bone.flags = in.u32();
      // The text carries only an origin, so the rotation comes from the identity frame and the
      // origin is replaced below.
      bone.localFrame = gIdentityFrame;
      Vector3 o = in.vector();
      bone.localFrame.o = PaddedVector3{o, 0.0f};
      model.bones.push_back(std::move(bone));
      // The last bone's line is left for the done() at the end of writeRecord, which closes
      // whichever line is current by then.
      if (i + 1 < n) in.done();
    }
    model.write(out);
  } else if (kind == "skeleton_anim") {
    SkeletonAnimation animation;
    animation.name = in.text().c_str();
    int64_t n = in.integer();
    in.done();
    for (int64_t i = 0; i < n; ++i) {
      in.nextLine("channel");
      RotationChannel channel;
      int64_t k = in.integer();
      for (int64_t j = 0; j < k; ++j) {
        channel.frames.push_back(in.i32());
        // The text order is X Y Z W but a key holds W first. Reading x, y and z into locals leaves
        // W as the next token for the braces below.
        float x = in.real();
        float y = in.real();
        float z = in.real();
        channel.keys.push_back({in.real(), x, y, z});
      }
      animation.rotations.push_back(std::move(channel));
      in.done();
    }
    // This line is required even without any translation keys; "translation 0" then does.
    in.nextLine("translation");
    int64_t k = in.integer();
    for (int64_t j = 0; j < k; ++j) {
      animation.translation.frames.push_back(in.i32());
      animation.translation.positions.push_back(in.vector());
    }
    animation.write(out);
  } else {
    in.fail("unknown record kind " + kind);
  }
  in.done();
}

}  // namespace

std::string compileResourceDescription(std::string_view text, std::string& error) {
  error.clear();
  try {
    Cursor in(splitLines(text));
    BinaryWriter out;
    int32_t version = 0;
    // A text without records has no line to peek at, hence the atEnd test. A version line further
    // down is not handled here and fails as an unknown record kind.
    if (!in.atEnd() && in.peekKind() == "version") {
      in.nextLine();
      version = in.i32();
      in.done();
      out.writeCString("rfver ");
      out.writeInt32(version);
    }
    while (!in.atEnd()) {
      std::string kind = in.peekKind();
      // The count goes out before the records but is known only after the last one, so a chunk is
      // collected apart and appended. Two texture lines and then a body give "texture" 2 and
      // "body" 1; a texture after that opens a new chunk.
      BinaryWriter records;
      int32_t count = 0;
      // writeRecord has already consumed lines such as "bone" or "part", so the next line seen
      // here starts a record.
      while (!in.atEnd() && in.peekKind() == kind) {
        in.nextLine();
        writeRecord(kind, in, records, version);
        ++count;
      }
      out.writeCString(kind.c_str());
      out.writeInt32(count);
      out.buffer().append(records.buffer());
    }
    out.writeCString("end");
    return out.buffer().str();
  } catch (const Mistake& mistake) {
    error = mistake.what();
    return std::string();
  }
}
