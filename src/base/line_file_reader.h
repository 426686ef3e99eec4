// LineFileReader: a text file read as lines (module.ini, the compatibility
// ini, console command files). An input file stream with the program's own
// open, line and all-lines operations on top. CR LF is read as LF.
//
// A missing file is no error here: the stream is simply not open
// (is_open()), and readAllLines() gives an empty vector.
#pragma once

#include <fstream>
#include <vector>

#include "base/engine_string.h"

class LineFileReader : public std::ifstream {
 public:
  LineFileReader() = default;
  // Opens the file with open().
  explicit LineFileReader(const EngineString& path);
  ~LineFileReader() override;

  // Closes the open file, then opens the given logical path ('\\' between
  // components; case-insensitive fallback). The state is cleared on success
  // and the failure bit set on failure; true when neither failure nor bad
  // bit is set afterwards.
  bool open(const EngineString& path);

  // One line up to the next LF (consumed, not stored), cut at its first zero
  // byte.
  EngineString readLine();

  // Every remaining line. A file whose last line ends with a line break
  // gives one more, empty, line; an empty file gives one empty line.
  std::vector<EngineString> readAllLines();

  // The failure bit is set when no file was open or closing failed.
  void close();
};
