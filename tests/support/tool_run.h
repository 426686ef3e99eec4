// Runs one of the test tools (tools/optest, tools/netload) as its own
// process and keeps what it printed, for the tools' tests.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <string>
#include <vector>

struct ToolRun {
  int status = -1;  // the exit status; 128 when it did not exit; -1 when it did not start
  std::string out;
  std::string err;
  // The tool's peak resident memory in KiB.
  size_t peakKiB = 0;
};

// Runs `tool` with `args`, stdin from /dev/null, stdout and stderr into
// files in `folder` (kept there as <name>_out.txt and <name>_err.txt), and
// HOME, XDG_CONFIG_HOME and XDG_DATA_HOME inside `folder`; `extraEnv`
// entries ("NAME=value") join that environment. With `addressSpace` not 0
// the tool's address space is limited to that many bytes (not in a build
// with the address sanitizer, whose shadow memory reserves terabytes).
ToolRun runTool(const std::string& tool, const std::vector<std::string>& args, const std::string& folder,
                const std::vector<std::string>& extraEnv = {}, rlim_t addressSpace = 0);
