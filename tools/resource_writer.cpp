// Writes a resource file (".brf") from a text description (the format is
// documented in scene/resource_description.h).
//
//   resource_writer <description.txt> <output.brf>
//
// The build runs it for the server folder's own resource files; tests and
// module makers use it for theirs. Exits 1 with "<file>: line N: ..." on a
// mistake in the description, 2 when a file cannot be read or written.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "scene/resource_description.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <description.txt> <output.brf>\n", argv[0]);
    return 2;
  }
  std::ifstream input(argv[1], std::ios::binary);
  if (!input) {
    std::fprintf(stderr, "%s: cannot read\n", argv[1]);
    return 2;
  }
  std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  std::string error;
  std::string bytes = compileResourceDescription(text, error);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
  output.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!output.flush()) {
    std::fprintf(stderr, "%s: cannot write\n", argv[2]);
    return 2;
  }
  return 0;
}
