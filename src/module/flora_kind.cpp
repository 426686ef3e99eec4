/*
 * Builds the table of flora kinds from text, where each record's flags decide how many fields
 * follow. The loader fills a local table through FloraKind::read, which turns each mesh's body
 * name into a pointer to a body it does not own, plus a clone of that body's root part that it
 * does own.
 */
#include "module/flora_kind.h"

#include "base/record_count.h"
#include "base/stream.h"
#include "module/body_lookup.h"
#include "module/module_files.h"
#include "module/nested_count.h"
#include "module/module_loaders.h"
#include "scene/resource.h"

std::vector<FloraKind> gFloraKinds;

namespace {

bool namesNoBody(const EngineString& name) { return name.equals("0") || name.equals("bo_SpeedTree"); }

void readFloraMesh(Stream& stream, FloraMesh& mesh, bool extraNames) {
  stream.readString(mesh.meshName);
  EngineString bodyName;
  stream.readString(bodyName);
  if (extraNames) {
    EngineString ignored;
    // Both strings are read just to bring the stream to the next mesh.
    stream.readString(ignored);
    stream.readString(ignored);
  }
  mesh.body = namesNoBody(bodyName) ? nullptr : findModuleBody(bodyName);
  mesh.shape.reset();
  if (mesh.body != nullptr && mesh.body->root != nullptr) mesh.shape = mesh.body->root->clone();
}

}  // namespace

void FloraKind::read(Stream& stream) {
  stream.readString(id);
  stream.readUInt64(flags);
  const bool extraNames = (flags & kExtraMeshNames) != 0;
  // With bit 22 set (flags 4194304) a mesh takes four strings, otherwise two, so the flags have to
  // be read before this count.
  meshCount = readNestedCount(stream, extraNames ? 4 : 2, sizeof(FloraMesh));
  meshes.clear();
  meshes.resize(static_cast<size_t>(meshCount));
  for (FloraMesh& mesh : meshes) readFloraMesh(stream, mesh, extraNames);
  values = {-1.0f, -1.0f};
  if ((flags & kHasValues) != 0) {
    stream.readFloat(values[0]);
    stream.readFloat(values[1]);
  }
}

void loadFloraKinds() {
  TextReader reader;
  openDataFile(reader, "Data\\flora_kinds.txt");
  const int32_t count = readRecordCount(reader, FloraKind::kMinFileTokens, sizeof(FloraKind));
  std::vector<FloraKind> table(static_cast<size_t>(count));
  for (FloraKind& kind : table) kind.read(reader);
  gFloraKinds = std::move(table);
  reader.close();
}
