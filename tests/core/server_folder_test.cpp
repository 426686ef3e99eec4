// One server folder, one running server: a second start in a folder whose
// server runs ends at once with a message and leaves the first one's log
// alone; the folder's lock goes with the server that held it (a relaunch in
// place takes it again, a killed server lets it go). And the engine log of
// a run that ended without archiving it (Ctrl+C, SIGKILL) is archived by
// the next start before that start empties it. The lock file itself is
// the owner's only, never reached through a link, and names the process
// that really holds it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/server_process.h"

namespace fs = std::filesystem;

namespace {

class ServerFolder : public ServerFolderTest {
 protected:
  // The names in the server folder's Logs/ (none when it is missing).
  std::set<std::string> logArchives() {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root_ + "/Logs", ec)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // Adds what the server has written so far to output_ (waits at most a
  // millisecond for it).
  void readAvailableOutput() {
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, 1) <= 0) return;
    char buffer[4096];
    const ssize_t n = ::read(out_, buffer, sizeof(buffer));
    if (n > 0) output_.append(buffer, static_cast<size_t>(n));
  }

  // The lock file names the running server, and a second server is refused
  // naming it.
  void expectTheFolderHeldByThisServer(const std::string& lockPath) {
    EXPECT_EQ(readFile(lockPath), std::to_string(pid_) + "\n");
    std::string second;
    EXPECT_EQ(WEXITSTATUS(runSecondServer(second)), 1) << second;
    EXPECT_NE(second.find("Another server is already running in this server folder (process " +
                          std::to_string(pid_) + ")"),
              std::string::npos)
        << second;
  }

  // A child process that holds the lock on the file at path until it is
  // killed; its id once it holds it, -1 when it could not.
  pid_t holdLockInChild(const std::string& path) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t holder = ::fork();
    if (holder == 0) {
      const int fd = ::open(path.c_str(), O_RDONLY);
      if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(2);
      const ssize_t w = ::write(ready[1], "x", 1);
      static_cast<void>(w);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool held = holder > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!held && holder > 0) {
      ::kill(holder, SIGKILL);
      ::waitpid(holder, nullptr, 0);
    }
    return held ? holder : -1;
  }

  // Runs a second server in the folder, with a configuration of its own
  // (another port, by absolute path) and "exit" on its console, so that a
  // start the folder does not refuse ends by itself.
  int runSecondServer(std::string& output) {
    const std::string config = dir_.path() + "/second.ini";
    std::ofstream(config) << "[Network]\niServerPort = 7399\n";
    return runAnother({"--module", "Heartland", "--config-path", config}, "exit\n", output);
  }
};

TEST_F(ServerFolder, ASecondStartInAFolderWhoseServerRunsIsRefusedAndTheFirstLogStaysWhole) {
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  const std::string firstLog = readFile(root_ + "/zvk_log.txt");
  ASSERT_NE(firstLog.find("Command line: --module Heartland\n"), std::string::npos) << firstLog;

  std::string second;
  const int status = runSecondServer(second);
  ASSERT_TRUE(WIFEXITED(status)) << status << second;
  EXPECT_EQ(WEXITSTATUS(status), 1) << second;
  EXPECT_EQ(second, "Another server is already running in this server folder (process " + std::to_string(pid_) +
                        "): " + fs::canonical(root_).string() +
                        "\nOne server folder runs one server: install a second server folder to run a second "
                        "server (see the README). Quitting...\n");
  // The first server's log goes on as it was (the second start neither
  // emptied it nor wrote into it), and the first server still answers.
  const std::string logAfter = readFile(root_ + "/zvk_log.txt");
  EXPECT_EQ(logAfter.rfind(firstLog, 0), 0u) << logAfter;
  EXPECT_EQ(logAfter.find("--config-path"), std::string::npos) << logAfter;
  send("hello\n");
  ASSERT_TRUE(waitForOutput("Unrecognized command: hello\nInput: ")) << output_;

  // A module switch relaunches the server in place (exec): the new image
  // takes the lock again, and holds it.
  output_.clear();
  send("set_module Heartland\n");
  ASSERT_TRUE(waitForOutput("Changing module to: Heartland\n")) << output_;
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  second.clear();
  EXPECT_EQ(WEXITSTATUS(runSecondServer(second)), 1) << second;
  EXPECT_NE(second.find("Another server is already running"), std::string::npos) << second;

  // A server that ends lets the folder go.
  send("exit\n");
  const int firstStatus = waitForExit();
  ASSERT_TRUE(WIFEXITED(firstStatus)) << firstStatus;
  EXPECT_EQ(WEXITSTATUS(firstStatus), 0);
  second.clear();
  const int thirdStatus = runSecondServer(second);
  ASSERT_TRUE(WIFEXITED(thirdStatus)) << thirdStatus << second;
  EXPECT_EQ(WEXITSTATUS(thirdStatus), 0) << second;
  EXPECT_NE(second.find("Ready!"), std::string::npos) << second;
}

TEST_F(ServerFolder, AKilledServerLetsTheFolderGoAndTheNextStartArchivesItsLog) {
  for (const int signalNumber : {SIGINT, SIGKILL}) {
    fs::remove_all(root_ + "/Logs");
    output_.clear();
    start({"--module", "Heartland"});
    ASSERT_TRUE(waitForOutputOfWork("Ready!\nInput: ", std::chrono::seconds(120))) << output_;
    send("killedrun\n");
    ASSERT_TRUE(waitForOutputOfWork("Unrecognized command: killedrun\nInput: ", std::chrono::seconds(120))) << output_;
    const int status = stopWith(signalNumber);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const std::string killedLog = readFile(root_ + "/zvk_log.txt");
    ASSERT_NE(killedLog.find("Command line: --module Heartland\n"), std::string::npos) << killedLog;
    EXPECT_TRUE(logArchives().empty()) << signalNumber;

    // The next start takes the folder and archives the killed run's log
    // before it empties it; its own stop archives its own.
    std::string next;
    const int nextStatus = runSecondServer(next);
    ASSERT_TRUE(WIFEXITED(nextStatus)) << nextStatus << next;
    EXPECT_EQ(WEXITSTATUS(nextStatus), 0) << next;
    const std::set<std::string> archives = logArchives();
    ASSERT_EQ(archives.size(), 2u) << signalNumber;
    std::vector<std::string> texts;
    for (const std::string& name : archives) texts.push_back(readFile(root_ + "/Logs/" + name));
    const std::string nextLog = readFile(root_ + "/zvk_log.txt");
    EXPECT_TRUE(texts[0] == killedLog || texts[1] == killedLog) << signalNumber;
    EXPECT_TRUE(texts[0] == nextLog || texts[1] == nextLog) << signalNumber;
    EXPECT_NE(nextLog.find("Archived the log that the last run left unarchived: Logs\\zvk_log_"), std::string::npos)
        << nextLog;

    // A log that its run archived is not archived again.
    next.clear();
    ASSERT_EQ(WEXITSTATUS(runSecondServer(next)), 0) << next;
    EXPECT_EQ(logArchives().size(), 3u) << signalNumber;
  }
}

// What is found at the lock file's name decides the start: the server's
// own file is made 0600 and emptied at a clean stop; a link (its target left
// alone), a folder or a FIFO is refused at once with exit status 1; a lock
// that another process holds is named by that process's id, not by the id
// the file says.
TEST_F(ServerFolder, TheLockFileIsTheOwnersOnlyAndWhatIsAtItsNameIsCheckedFirst) {
  const std::string lockPath = root_ + "/tolvark-server.lock";
  const std::string folder = fs::canonical(root_).string();

  std::string first;
  ASSERT_EQ(WEXITSTATUS(runSecondServer(first)), 0) << first;
  struct stat made {};
  ASSERT_EQ(::lstat(lockPath.c_str(), &made), 0);
  EXPECT_TRUE(S_ISREG(made.st_mode));
  EXPECT_EQ(made.st_mode & 07777, 0600u);
  EXPECT_EQ(made.st_size, 0) << "a clean stop leaves no process id: " << readFile(lockPath);

  // A lock file that an older server left readable to all (0644) is the
  // owner's only once a server has taken it.
  ASSERT_EQ(::chmod(lockPath.c_str(), 0644), 0);
  writeFile(lockPath, "4711\n");
  std::string older;
  ASSERT_EQ(WEXITSTATUS(runSecondServer(older)), 0) << older;
  struct stat taken {};
  ASSERT_EQ(::lstat(lockPath.c_str(), &taken), 0);
  EXPECT_EQ(taken.st_mode & 07777, 0600u);
  EXPECT_EQ(taken.st_ino, made.st_ino) << "the file is taken over, not made anew";
  EXPECT_EQ(readFile(lockPath), "");

  const std::string victim = dir_.path() + "/victim.txt";
  const struct {
    const char* what;
    std::function<void()> make;
    const char* says;
  } refused[] = {
      {"link", [&] { std::ofstream(victim) << "VICTIM\n"; fs::create_symlink(victim, lockPath); },
       "is a symbolic link"},
      {"dangling link", [&] { fs::create_symlink(dir_.path() + "/nowhere", lockPath); }, "is a symbolic link"},
      {"folder", [&] { fs::create_directory(lockPath); }, "is not a regular file"},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(lockPath.c_str(), 0600), 0); }, "is not a regular file"},
  };
  for (const auto& c : refused) {
    fs::remove_all(lockPath);
    c.make();
    std::string out;
    const auto begun = std::chrono::steady_clock::now();
    const int status = runSecondServer(out);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(30)) << c.what;
    ASSERT_TRUE(WIFEXITED(status)) << c.what << out;
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.what << out;
    EXPECT_EQ(out, "The server folder cannot be locked: " + folder + "/tolvark-server.lock " + c.says +
                       "; remove it if no server runs in this folder. Quitting...\n")
        << c.what;
  }
  EXPECT_EQ(readFile(victim), "VICTIM\n");
  EXPECT_FALSE(fs::exists(dir_.path() + "/nowhere"));
  fs::remove_all(lockPath);

  // A process that holds the lock while the file names another one (a dead
  // server's id, or a lie): the refusal names the holder.
  std::ofstream(lockPath) << "999999\n";
  const pid_t holder = holdLockInChild(lockPath);
  ASSERT_GT(holder, 0);
  std::string second;
  const int status = runSecondServer(second);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(WEXITSTATUS(status), 1) << second;
  EXPECT_EQ(second.rfind("Another server is already running in this server folder (process " +
                             std::to_string(holder) + "): " + folder + "\n", 0),
            0u)
      << second;
  EXPECT_EQ(readFile(lockPath), "999999\n");
}

// A restart, a module switch and a crash relaunch replace the process in
// place: the lock goes through the exec with it, so at no moment of the
// relaunch can another process take the folder (a second server started
// then would win it, and the relaunched one would end).
TEST_F(ServerFolder, TheLockStaysHeldThroughEveryRelaunch) {
  const std::string lockPath = root_ + "/tolvark-server.lock";
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  struct stat first {};
  ASSERT_EQ(::stat(lockPath.c_str(), &first), 0);
  const int probe = ::open(lockPath.c_str(), O_RDWR);
  ASSERT_GE(probe, 0);
  const struct {
    const char* how;
    std::function<void()> relaunch;
  } relaunches[] = {
      {"module switch", [&] { send("set_module Heartland\n"); }},
      {"restart", [&] { send("schedule_restart 0 1\n"); }},
      {"crash relaunch", [&] { ::kill(pid_, SIGSEGV); }},
  };
  for (const auto& r : relaunches) {
    output_.clear();
    r.relaunch();
    // Tries the lock as often as it can until the relaunched server is
    // ready; a gap anywhere on the way lets the try through.
    bool gotIt = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (output_.find("Ready!\nInput: ") == std::string::npos && std::chrono::steady_clock::now() < limit) {
      if (::flock(probe, LOCK_EX | LOCK_NB) == 0) {
        gotIt = true;
        ::flock(probe, LOCK_UN);
      }
      readAvailableOutput();
    }
    ASSERT_NE(output_.find("Ready!\nInput: "), std::string::npos) << r.how << output_;
    EXPECT_FALSE(gotIt) << r.how;
    EXPECT_EQ(output_.find("Another server"), std::string::npos) << r.how << output_;
    EXPECT_EQ(readFile(lockPath), std::to_string(pid_) + "\n") << r.how;
  }
  ::close(probe);
  struct stat last {};
  ASSERT_EQ(::stat(lockPath.c_str(), &last), 0);
  EXPECT_EQ(last.st_ino, first.st_ino);
  send("exit\n");
  const int status = waitForExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A lock file removed while the server runs leaves the folder unguarded
// until the server next relaunches: the relaunched image finds its lock no
// longer at the name and takes the lock anew on the file there, so a
// second server then in the folder is refused again.
TEST_F(ServerFolder, ALockFileRemovedWhileTheServerRunsIsMadeAgainAtTheNextRelaunch) {
  const std::string lockPath = root_ + "/tolvark-server.lock";
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  ASSERT_TRUE(fs::remove(lockPath));
  output_.clear();
  send("set_module Heartland\n");
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  ASSERT_TRUE(fs::exists(lockPath));
  expectTheFolderHeldByThisServer(lockPath);
  send("exit\n");
  EXPECT_EQ(WEXITSTATUS(waitForExit()), 0);
}

// Another file put at the lock file's name while the server runs (a copy
// moved over it) is noticed at the next relaunch as a removal is: the
// relaunched image takes the lock on the file now at the name, so a second
// server is refused again; when another process holds the new file's lock
// meanwhile, the relaunched server ends with status 1 naming that process.
TEST_F(ServerFolder, ALockFileReplacedWhileTheServerRunsIsNoticedAtTheNextRelaunch) {
  const std::string lockPath = root_ + "/tolvark-server.lock";
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  writeFile(lockPath + ".new", "");
  ASSERT_EQ(::chmod((lockPath + ".new").c_str(), 0600), 0);
  fs::rename(lockPath + ".new", lockPath);
  output_.clear();
  send("set_module Heartland\n");
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  expectTheFolderHeldByThisServer(lockPath);

  // The file put at the name is locked by another process before the
  // relaunch.
  writeFile(lockPath + ".new", "");
  fs::rename(lockPath + ".new", lockPath);
  const pid_t holder = holdLockInChild(lockPath);
  ASSERT_GT(holder, 0);
  output_.clear();
  send("set_module Heartland\n");
  int status = 0;
  const bool ended = endsWithin(std::chrono::seconds(60), status);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ASSERT_TRUE(ended) << "the relaunched server runs beside the holder: " << output_;
  ASSERT_TRUE(WIFEXITED(status)) << status << output_;
  EXPECT_EQ(WEXITSTATUS(status), 1) << output_;
  EXPECT_NE(output_.find("Another server is already running in this server folder (process " +
                         std::to_string(holder) + "): " + fs::canonical(root_).string() + "\n"),
            std::string::npos)
      << output_;
}

}  // namespace
