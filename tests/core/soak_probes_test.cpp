// The probes scripts/soak.sh asks once a minute (tools/soak/probes.sh),
// held to what their client reports: a probe counts an answer exactly when
// the client printed one and ended well.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs `command` in bash with the soak script's shell options and the probes
// sourced; what it printed.
std::string runWithSoakProbes(const std::string& folder, const std::string& command) {
  const std::string probes = (fs::path(TOLVARK_SOURCE_DIR) / "tools" / "soak" / "probes.sh").string();
  std::string script = "set -euo pipefail; source '" + probes + "'; " + command;
  std::string bash = "/bin/bash";
  std::string dashC = "-c";
  std::vector<char*> argv = {bash.data(), dashC.data(), script.data(), nullptr};
  std::string path = "PATH=/usr/bin:/bin";
  std::vector<char*> env = {path.data(), nullptr};
  const std::string outPath = folder + "/probe_out.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawn(&pid, bash.c_str(), &actions, nullptr, argv.data(), env.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(outPath);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A stand-in for netclient in `folder`: the shell body given.
void writeProbeClient(const std::string& folder, const std::string& body) {
  const std::string path = folder + "/netclient";
  std::ofstream(path) << "#!/bin/bash\n" << body << "\n";
  chmod(path.c_str(), 0700);
}

TEST(SoakProbes, AnOgpProbeCountsAnAnswerExactlyWhenTheClientPrintedOne) {
  struct ProbeCase {
    const char* what;
    const char* client;
    bool answered;
  };
  // The answer's lines as netclient prints them with 250 players: the
  // server's line first, then more than a pipe's buffer of player lines; the
  // pause lets a reader that stops at its line end before the rest comes.
  const ProbeCase cases[] = {
      {"an answer with its player lines after a pause",
       "echo 'ogp: challenge answered'; echo 'ogp: server \"S\", module \"Soak\", game port 7240';"
       " echo 'ogp: players 250 of 251'; sleep 0.3;"
       " for i in $(seq 250); do echo \"ogp: player \\\"Load$i with a longer name\\\"\"; done",
       true},
      {"an answer of a server without players", "echo 'ogp: server \"S\", module \"M\", game port 1'", true},
      {"no answer", "echo 'ogp: no answer' >&2; exit 1", false},
      {"the challenge answered, then nothing", "echo 'ogp: challenge answered'; echo 'ogp: no answer' >&2; exit 1",
       false},
      {"an unreadable answer", "echo 'ogp: challenge answered'; echo 'ogp: unreadable answer' >&2; exit 1", false},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeProbeClient(dir.path(), c.client);
    const std::string out = runWithSoakProbes(dir.path(), "ogp_probe 22222 '" + dir.path() + "'");
    if (c.answered) {
      EXPECT_NE(out.find(" ms\n"), std::string::npos) << out;
      EXPECT_EQ(out.find("no answer"), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, "no answer\n");
    }
  }
}

}  // namespace
