// particle_systems.txt: only the number of particle systems is read; scripts
// check particle system ids against it.
#include "base/stream.h"
#include "module/module_files.h"
#include "module/module_loaders.h"

int32_t gParticleSystemCount = 0;

void loadParticleSystemsFile() {
  TextReader reader;
  openModuleFile(reader, "particle_systems.txt");
  readFileHeader(reader);
  reader.readInt32(gParticleSystemCount);
  reader.close();
}
