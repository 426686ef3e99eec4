// A server folder laid out in a temporary place (the built executable and the
// demo module) and the real server program started in it, with its console
// on pipes and its per-user folders inside the temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/temp_dir.h"

// The processor time a child process has used so far (its threads, user
// and system), from /proc; 0 once it is gone.
std::chrono::milliseconds processorTimeOf(pid_t pid);

class ServerFolderTest : public ::testing::Test {
 protected:
  // Lays out dir_/server (root_); skips the test when the server is not built.
  void SetUp() override;
  // Kills a server still running and closes the pipes.
  void TearDown() override;

  // Starts the server with args, from the temporary folder (the server
  // changes to its own).
  void start(std::vector<std::string> args);

  // Reads the server's output until it holds text or the program closes it
  // (a generous limit only guards against a hang).
  bool waitForOutput(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(120));

  // Reads the server's output until it holds text, for as long as the
  // server works towards it: false when the server closed its output (it
  // ended) without the text, or once it has used cpuLimit of processor time
  // (a runaway). It has no limit of wall time, which a busy machine
  // stretches: the CTest entry's time-out ends a server that waits forever.
  bool waitForOutputOfWork(const std::string& text, std::chrono::seconds cpuLimit);
  // The processor time the server has used so far (its threads, user and
  // system), from /proc.
  std::chrono::milliseconds serverProcessorTime() const;

  void send(const std::string& line);

  // Waits for the server to end and returns its wait status.
  int waitForExit();
  // Waits (reading the output meanwhile) until the server ends or the
  // limit passes; true with its wait status when it ended.
  bool endsWithin(std::chrono::seconds limit, int& status);
  // Sends signalNumber and returns the wait status.
  int stopWith(int signalNumber);

  // Runs another server in the same folder with args and input as the
  // whole of its standard input, reads its output into output until it ends
  // and returns its wait status. One that has used cpuLimit of processor
  // time (a runaway) is killed; there is no limit of wall time, which a busy
  // machine stretches (the CTest entry's time-out ends one that waits
  // forever).
  int runAnother(std::vector<std::string> args, const std::string& input, std::string& output,
                 std::chrono::seconds cpuLimit = std::chrono::seconds(120));

  // Starts the server with args on fresh pipes: in, its standard input,
  // out, its standard output.
  pid_t launch(std::vector<std::string> args, int& in, int& out);

  // When not 0, the descriptor limit (RLIMIT_NOFILE, soft and hard) the
  // servers this fixture starts run under, as prlimit --nofile sets it.
  unsigned long openFileLimit_ = 0;

  TempDir dir_;
  std::string root_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string output_;
};
