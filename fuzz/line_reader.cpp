// The line reader: a file read as all its lines gives back the file: the
// lines joined by LF are the file with every CR LF read as LF, each line cut
// at its first zero byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_file_reader.h"
#include "fuzz_input.h"

namespace {

// The lines the file holds, by the reader's documented rules.
std::vector<std::string> expectedLines(std::string_view file) {
  std::string text;
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') continue;
    text.push_back(file[i]);
  }
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t zero = line.find('\0');
    if (zero != std::string::npos) line.resize(zero);
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file = fuzz::asText(data, size);
  const std::string path = fuzz::writeInput("lines.txt", file);
  LineFileReader reader;
  fuzz::require(reader.open(EngineString(path.c_str())), "a readable file opens");
  const std::vector<EngineString> lines = reader.readAllLines();
  const std::vector<std::string> expected = expectedLines(file);
  fuzz::require(lines.size() == expected.size(), "one line per LF, plus the last");
  for (size_t i = 0; i < lines.size(); ++i)
    fuzz::require(lines[i].view() == expected[i], "each line is the file's text up to its LF");
  return 0;
}
