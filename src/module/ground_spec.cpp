/*
 * Reads a fixed number of ground records into a local table that then replaces the global one.
 */
#include "module/ground_spec.h"

#include "base/stream.h"
#include "module/module_files.h"
#include "module/module_loaders.h"

std::vector<GroundSpec> gGroundSpecs;

void GroundSpec::read(Stream& stream) {
  EngineString ignored;
  stream.readString(name);
  stream.readUInt32(flags);
  // The two unkept strings are still read, since each field is found only by its place in the
  // record.
  stream.readString(ignored);
  stream.readFloat(value);
  stream.readString(ignored);
  for (float& component : values) stream.readFloat(component);
}

void loadGroundSpecs() {
  TextReader reader;
  openDataFile(reader, "Data\\ground_specs.txt");
  std::vector<GroundSpec> table(GroundSpec::kCount);
  for (GroundSpec& spec : table) spec.read(reader);
  gGroundSpecs = std::move(table);
  reader.close();
}
