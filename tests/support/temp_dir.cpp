/*
 * Makes a uniquely named folder and deletes it with all its contents in the destructor.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tolvark-test-XXXXXX";
  char* made = mkdtemp(tmpl.data());
  path_ = made ? made : tmpl;
}

TempDir::~TempDir() {
  // With an error code, remove_all reports failures without throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}
