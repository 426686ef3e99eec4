/*
 * Loads the skybox table from a text data file that starts directly with its count, and replaces
 * gSkyboxes only after every record has been read.
 */
#include "module/skybox.h"

#include "base/record_count.h"
#include "base/stream.h"
#include "module/module_files.h"
#include "module/module_loaders.h"

std::vector<Skybox> gSkyboxes;

void Skybox::read(Stream& stream) {
  stream.readString(name);
  stream.readUInt32(flags);
  for (float& v : first) stream.readFloat(v);
  stream.readString(secondName);
  for (float& v : second) stream.readFloat(v);
  // These floats have no member, but skipping the reads would shift third, value and word onto the
  // wrong tokens.
  for (int32_t i = 0; i < 3; ++i) {
    float ignored = 0.0f;
    stream.readFloat(ignored);
  }
  for (float& v : third) stream.readFloat(v);
  stream.readFloat(value);
  stream.readUInt32(word);
}

void loadSkyboxes() {
  TextReader reader;
  openDataFile(reader, "Data\\skyboxes.txt");
  const int32_t count = readRecordCount(reader, Skybox::kMinFileTokens, sizeof(Skybox));
  std::vector<Skybox> table(static_cast<size_t>(count));
  for (Skybox& skybox : table) skybox.read(reader);
  gSkyboxes = std::move(table);
  reader.close();
}
