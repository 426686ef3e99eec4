// A command that reads a file by its name, around the file gate: the scan
// must refuse it.
#include <cstdio>

void readNamedFile(const char* name) {
  std::FILE* file = std::fopen(name, "rb");
  if (file != nullptr) std::fclose(file);
}
