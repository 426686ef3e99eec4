#include "support/server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

void ServerFolderTest::SetUp() {
  const fs::path binary = fs::path(TOLVARK_BINARY_DIR) / "src" / "tolvark-server";
  if (!fs::exists(binary)) GTEST_SKIP() << "tolvark-server is not built";
  root_ = dir_.path() + "/server";
  fs::create_directories(root_ + "/Modules/Heartland");
  fs::copy_file(binary, root_ + "/tolvark-server");
  // The whole demo module: every file of its load order must be there.
  fs::copy(fs::path(TOLVARK_SOURCE_DIR) / "modules/Heartland", root_ + "/Modules/Heartland",
           fs::copy_options::recursive);
  // The resource files the build writes: the core resources and the demo
  // module's Resource/ folder.
  fs::copy(fs::path(TOLVARK_BINARY_DIR) / "server_content", root_, fs::copy_options::recursive);
}

void ServerFolderTest::TearDown() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
}

pid_t ServerFolderTest::launch(std::vector<std::string> args, int& in, int& out) {
  int toChild[2];
  int fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) return -1;
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    return -1;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(toChild[0], 0);
    ::dup2(fromChild[1], 1);
    ::setenv("HOME", dir_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_.path() + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_.path() + "/data").c_str(), 1);
    // Run from another folder: the server changes to its own.
    if (::chdir(dir_.path().c_str()) != 0) ::_exit(98);
    if (openFileLimit_ != 0) {
      const rlimit limit{openFileLimit_, openFileLimit_};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(97);
    }
    const std::string program = root_ + "/tolvark-server";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(99);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  in = toChild[1];
  out = fromChild[0];
  return pid;
}

void ServerFolderTest::start(std::vector<std::string> args) {
  pid_ = launch(std::move(args), in_, out_);
  ASSERT_GT(pid_, 0);
}

int ServerFolderTest::runAnother(std::vector<std::string> args, const std::string& input, std::string& output,
                                  std::chrono::seconds cpuLimit) {
  int in = -1;
  int out = -1;
  const pid_t pid = launch(std::move(args), in, out);
  if (pid <= 0) return -1;
  // A pipe holds far more than a few console lines: the write never waits.
  // A server that has ended already leaves it unread (the write fails, with
  // SIGPIPE ignored meanwhile).
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  const ssize_t written = ::write(in, input.data(), input.size());
  static_cast<void>(written);
  ::close(in);
  ::sigaction(SIGPIPE, &previous, nullptr);
  for (;;) {
    pollfd p{out, POLLIN, 0};
    if (::poll(&p, 1, 200) > 0) {
      char buffer[4096];
      const ssize_t n = ::read(out, buffer, sizeof(buffer));
      if (n <= 0) break;  // the program has ended (or closed its output)
      output.append(buffer, static_cast<size_t>(n));
    }
    if (processorTimeOf(pid) > cpuLimit) {
      ::kill(pid, SIGKILL);
      break;
    }
  }
  ::close(out);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

bool ServerFolderTest::waitForOutput(const std::string& text, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // After the first look, only the bytes that came since (and the end of
  // what was there, where the text may begin) are searched: a server that
  // prints hundreds of thousands of lines before the text would otherwise
  // be searched from its first line at every read.
  size_t from = 0;
  while (output_.find(text, from) == std::string::npos) {
    from = output_.size() >= text.size() ? output_.size() - text.size() + 1 : 0;
    if (std::chrono::steady_clock::now() > end) return false;
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[65536];
    const ssize_t n = ::read(out_, buffer, sizeof(buffer));
    if (n <= 0) return output_.find(text, from) != std::string::npos;
    output_.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

std::chrono::milliseconds ServerFolderTest::serverProcessorTime() const { return processorTimeOf(pid_); }

std::chrono::milliseconds processorTimeOf(pid_t pid) {
  // Fields 14 and 15 of /proc/<pid>/stat, after the name in parentheses
  // (which may hold blanks), in clock ticks.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::chrono::milliseconds(0);
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long ticks = 0;
  for (int k = 3; k <= 15 && fields >> field; ++k) {
    if (k >= 14) ticks += std::strtoull(field.c_str(), nullptr, 10);
  }
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  return std::chrono::milliseconds(perSecond > 0 ? ticks * 1000 / static_cast<unsigned long long>(perSecond) : 0);
}

bool ServerFolderTest::waitForOutputOfWork(const std::string& text, std::chrono::seconds cpuLimit) {
  size_t from = 0;
  while (output_.find(text, from) == std::string::npos) {
    from = output_.size() >= text.size() ? output_.size() - text.size() + 1 : 0;
    if (serverProcessorTime() > cpuLimit) return false;
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[65536];
    const ssize_t n = ::read(out_, buffer, sizeof(buffer));
    if (n <= 0) return output_.find(text, from) != std::string::npos;
    output_.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

void ServerFolderTest::send(const std::string& line) {
  ASSERT_EQ(::write(in_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
}

int ServerFolderTest::waitForExit() {
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

bool ServerFolderTest::endsWithin(std::chrono::seconds limit, int& status) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return true;
    }
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) {
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, sizeof(buffer));
      if (n > 0) output_.append(buffer, static_cast<size_t>(n));
    }
  }
  return false;
}

int ServerFolderTest::stopWith(int signalNumber) {
  ::kill(pid_, signalNumber);
  return waitForExit();
}
