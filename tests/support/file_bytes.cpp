/*
 * Moves whole files to and from strings in binary mode, so the bytes stay as they are.
 */
#include "support/file_bytes.h"

#include <fstream>
#include <iterator>

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
