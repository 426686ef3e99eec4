// A module whose record file stays within every limit count by count while
// its counts together expand far past the bound of a file's tables: the
// whole server stops its start with the reader's error, once (the rule's
// line before it), with no crash report and no relaunch, before it holds
// more than the bound.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/file_bytes.h"
#include "support/server_process.h"

namespace fs = std::filesystem;

namespace {

class RecordBoundsServer : public ServerFolderTest {
 protected:
  // Runs the server on Heartland until it ends (a server that gets ready
  // is told to exit; one that has used 240 s of processor time, a runaway,
  // is killed: a busy machine stretches the wall clock, not that); its
  // output goes to output_, its peak resident memory in KiB to peakKiB.
  // Returns its wait status.
  int runToItsEnd(size_t& peakKiB) {
    int in = -1;
    int out = -1;
    const pid_t pid = launch({"--module", "Heartland"}, in, out);
    EXPECT_GT(pid, 0);
    if (pid <= 0) return -1;
    for (;;) {
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, 200) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(out, buffer, sizeof(buffer));
        if (n <= 0) break;
        output_.append(buffer, static_cast<size_t>(n));
      }
      if (in >= 0 && output_.find("Ready!\nInput: ") != std::string::npos) {
        const ssize_t written = ::write(in, "exit\n", 5);
        static_cast<void>(written);
        ::close(in);
        in = -1;
      }
      if (processorTimeOf(pid) > std::chrono::seconds(240)) {
        ::kill(pid, SIGKILL);
        break;
      }
    }
    if (in >= 0) ::close(in);
    ::close(out);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    peakKiB = static_cast<size_t>(usage.ru_maxrss);
    return status;
  }

  bool wroteCrashReport() const {
    if (fs::exists(root_ + "/Dumps")) return true;
    if (!fs::exists(root_ + "/Logs")) return false;
    for (const auto& entry : fs::directory_iterator(root_ + "/Logs"))
      if (entry.path().filename().string().find("_crash.txt") != std::string::npos) return true;
    return false;
  }
};

size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The most the server may hold: the bound of the file's tables, the file's
// own bytes and the server's, with a margin (the address sanitizer's shadow
// and redzones add their share).
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kFactionsPeakKiB = size_t{768} << 10;
#else
constexpr size_t kFactionsPeakKiB = size_t{416} << 10;
#endif

// The reproducer's shape (16 factions of one-letter ranks; its 3.5 million
// ranks each made smaller): each faction's ranks take 19 MB, far under the
// 256 MiB bound alone, 307 MB together.
TEST_F(RecordBoundsServer, FactionsWhoseRanksTogetherPassTheBoundStopTheStartOnce) {
  constexpr int kFactions = 16;
  constexpr int kRanks = 300000;
  {
    std::ofstream file(root_ + "/Modules/Heartland/factions.txt", std::ios::binary);
    file << "factionsfile version 1\n" << kFactions << "\n";
    std::string ranks;
    for (int r = 0; r < kRanks; ++r) ranks += "a ";
    for (int i = 0; i < kFactions; ++i) {
      file << "fac_f" << i << " F_" << i << " 0 12105983 ";
      for (int k = 0; k < kFactions; ++k) file << "0.000000 ";
      file << kRanks << " " << ranks << "\n";
    }
  }
  size_t peakKiB = 0;
  const int status = runToItsEnd(peakKiB);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 3);
  const std::string path = "Modules\\Heartland\\factions.txt";
  EXPECT_EQ(countOf(output_, "WARNING: " + path +
                                 ": the tables read from this file would take more than 268435456 bytes in memory\n"),
            1u)
      << output_;
  EXPECT_EQ(countOf(output_, "ERROR: Invalid record count " + std::to_string(kRanks) + " in file: " + path + "\n"), 1u)
      << output_;
  EXPECT_EQ(countOf(output_, "Running module"), 1u) << "relaunched:\n" << output_;
  EXPECT_EQ(output_.find("Ready!"), std::string::npos) << output_;
  EXPECT_FALSE(wroteCrashReport());
  EXPECT_GT(peakKiB, 0u);
  EXPECT_LT(peakKiB, kFactionsPeakKiB) << "the server held more than " << (kFactionsPeakKiB >> 10) << " MiB";
}

}  // namespace
