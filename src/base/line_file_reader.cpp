#include "base/line_file_reader.h"

#include <string>

#include "platform/paths.h"

LineFileReader::LineFileReader(const EngineString& path) { open(path); }

LineFileReader::~LineFileReader() {
  if (is_open()) std::ifstream::close();
}

bool LineFileReader::open(const EngineString& path) {
  if (is_open()) std::ifstream::close();
  // Only a regular file counts: a folder would open and read as empty.
  if (!platform::fileExists(path.view())) {
    setstate(std::ios::failbit);
    return false;
  }
  std::ifstream::open(platform::resolvePath(path.view()), std::ios::in);  // clears the state on success
  return !fail() && !bad();
}

EngineString LineFileReader::readLine() {
  std::string line;
  std::getline(*this, line);
  // Text mode: the CR of a CR LF line end is not part of the line.
  if (!eof() && !line.empty() && line.back() == '\r') line.pop_back();
  return EngineString(line.c_str());
}

std::vector<EngineString> LineFileReader::readAllLines() {
  std::vector<EngineString> lines;
  if (!is_open() || eof()) return lines;
  for (;;) {
    lines.push_back(readLine());
    // A read error ends the reading like the end of the file.
    if (eof() || fail() || bad()) break;
  }
  return lines;
}

void LineFileReader::close() { std::ifstream::close(); }
