/*
 * Spawns a tool, waits for it to end, then reads its redirected output back from the files. The
 * environment is built from scratch, so the caller's own variables don't reach the tool.
 */
#include "support/tool_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include "support/file_bytes.h"

ToolRun runTool(const std::string& tool, const std::vector<std::string>& args, const std::string& folder,
                const std::vector<std::string>& extraEnv, [[maybe_unused]] rlim_t addressSpace) {
  ToolRun result;
  std::vector<std::string> words = {tool};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in words, which must not change or grow until the spawn is
  // done; the same holds for entries.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> entries = {"HOME=" + folder, "XDG_CONFIG_HOME=" + folder + "/config",
                                      "XDG_DATA_HOME=" + folder + "/data"};
  entries.insert(entries.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> env;
  for (std::string& entry : entries) env.push_back(entry.data());
  env.push_back(nullptr);

  const std::string name = std::filesystem::path(tool).filename().string();
  const std::string outPath = folder + "/" + name + "_out.txt";
  const std::string errPath = folder + "/" + name + "_err.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  rlimit saved{};
  getrlimit(RLIMIT_AS, &saved);
#if !defined(__SANITIZE_ADDRESS__)
  if (addressSpace != 0) {
    rlimit limited = saved;
    // A child inherits its parent's limits, so this process lowers its own around the spawn. Only
    // the soft limit changes, capped at the hard one, so it can be raised again afterwards without
    // privileges.
    limited.rlim_cur = std::min(addressSpace, saved.rlim_max);
    setrlimit(RLIMIT_AS, &limited);
  }
#endif
  const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), env.data());
  setrlimit(RLIMIT_AS, &saved);
  if (spawned == 0) {
    int status = 0;
    rusage usage{};
    // Unlike getrusage for all children, wait4 gives the usage of this one child.
    wait4(pid, &status, 0, &usage);
    // A tool ended by a signal has no exit status and gives 128.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    result.peakKiB = static_cast<size_t>(usage.ru_maxrss);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}
