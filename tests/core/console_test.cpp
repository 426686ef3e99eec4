// The console step of the main loop: keys from a real terminal (a pseudo
// terminal), whole lines from a pipe, and commands handed over from other
// threads to the main thread.
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "command_fixture.h"
#include "core/command_relay.h"
#include "core/console.h"
#include "platform/terminal.h"

namespace {

class ConsoleStep : public CommandTest {
 protected:
  void TearDown() override {
    console.close();
    for (int fd : fds_) ::close(fd);
    CommandTest::TearDown();
  }

  // A pseudo terminal whose terminal side is the console's input.
  int openTerminal() {
    int master = -1;
    int slave = -1;
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    fds_.push_back(master);
    fds_.push_back(slave);
    master_ = master;
    return slave;
  }
  int openPipe() {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    fds_.push_back(ends[0]);
    fds_.push_back(ends[1]);
    writer_ = ends[1];
    return ends[0];
  }
  // Types bytes at the terminal (or into the pipe) and waits until all of
  // them can be read on the console's side.
  void send(int inputFd, const std::string& bytes) {
    const int to = master_ >= 0 ? master_ : writer_;
    ASSERT_EQ(::write(to, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    for (int tries = 0; tries < 5000; ++tries) {
      int waiting = 0;
      ASSERT_EQ(::ioctl(inputFd, FIONREAD, &waiting), 0);
      if (waiting >= static_cast<int>(bytes.size())) return;
      pollfd p{inputFd, POLLIN, 0};
      ::poll(&p, 1, 1);
    }
    FAIL() << "the bytes did not arrive";
  }

  Console console;
  int master_ = -1;
  int writer_ = -1;
  std::vector<int> fds_;
};

TEST_F(ConsoleStep, KeysTypedAtATerminalAreEditedAndRun) {
  const int terminal = openTerminal();
  termios before;
  ASSERT_EQ(::tcgetattr(terminal, &before), 0);
  console.open(terminal);
  ASSERT_TRUE(console.keyMode());
  termios mode;
  ASSERT_EQ(::tcgetattr(terminal, &mode), 0);
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u) << "keys arrive one by one, without echo";
  EXPECT_NE(mode.c_lflag & ISIG, 0u) << "Ctrl+C still interrupts";

  send(terminal, "ab\x1b[Dx\r");
  console.step(app);
  EXPECT_EQ(console_, "ab\bxb\b\nUnrecognized command: axb\nInput: ");

  // Three lines, then Up, Up, Down walk the history.
  send(terminal, "get_port\rget_module\rstats list\r\x1b[A\x1b[A\x1b[B");
  console_.clear();
  console.step(app);
  EXPECT_EQ(console.editor().line(), u"stats list");
  EXPECT_EQ(console.editor().history().size(), 4u);

  // Esc clears the line once the terminal is quiet for a moment.
  send(terminal, "\x1b");
  console_.clear();
  console.step(app);
  EXPECT_EQ(console.editor().line(), u"stats list") << "a lone ESC may begin a sequence";
  advanceSeconds(0.05);
  console.step(app);
  EXPECT_TRUE(console.editor().line().empty());
  EXPECT_EQ(console_.substr(console_.size() - 8), "\nInput: ");

  console.close();
  termios after;
  ASSERT_EQ(::tcgetattr(terminal, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal's mode is back";
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST_F(ConsoleStep, NoKeysAreTakenWhileTheServerExitsOrAMissionStartIsPending) {
  const int terminal = openTerminal();
  console.open(terminal);
  send(terminal, "start\rget_port\r");
  console.step(app);
  EXPECT_EQ(console_, "start\nStarting mission...\nInput: ") << "get_port waits";
  console_.clear();
  console.step(app);
  EXPECT_EQ(console_, "");
  gMissionStartPending = 0;
  console.step(app);
  EXPECT_EQ(console_, "get_port\nServer port is 0\nInput: ");

  console_.clear();
  send(terminal, "exit\rget_port\r");
  console.step(app);
  EXPECT_EQ(console_, "exit\nBye!\n") << "no prompt after exit, and nothing more runs";
  EXPECT_EQ(app.exitCode, 1);
}

TEST_F(ConsoleStep, APipedInputRunsEachLine) {
  const int input = openPipe();
  console.open(input);
  ASSERT_FALSE(console.keyMode());
  gNetHost.gamePort = 7240;
  send(input, "get_port\n  get_module  \r\n\nget_server_name -x:\"y\"\n\xef\xbb\xbfset_pass_admin Piped_1\n");
  console.step(app);
  // The echo shows a password masked, as the log does.
  EXPECT_EQ(console_,
            "get_port\nServer port is 7240\nInput: "
            "  get_module  \nCurrent module: Heartland\nInput: "
            "\n\nInput: "
            "get_server_name -x:\"y\"\n" + std::string(kInputError) + "\nInput: "
            "set_pass_admin ***\nAdmin password set to Piped_1\nInput: ");
  // A last line without its line break runs when the input ends.
  console_.clear();
  send(input, "EXIT");
  ::close(writer_);
  fds_.pop_back();
  console.step(app);
  EXPECT_EQ(console_, "EXIT\nBye!\n");
}

// A step told that nothing waits (the frame limiter's wait watched the
// input and nothing came) does not ask the input: what waits there stays for
// the next step, while what was read before is still handled, and a lone ESC
// still becomes the Esc key once the terminal is quiet.
TEST_F(ConsoleStep, AStepToldThatNothingWaitsLeavesTheInputUnread) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    const int input = terminal ? openTerminal() : openPipe();
    console.open(input);
    ASSERT_EQ(console.keyMode(), terminal);
    EXPECT_EQ(console.watchedDescriptor(), input);
    const std::string enter = terminal ? "\r" : "\n";

    // "start" stops the step before the line after it; both were read.
    gMissionStartPending = 0;
    console_.clear();
    send(input, "start" + enter + "get_port" + enter);
    console.step(app);
    EXPECT_EQ(console_, "start\nStarting mission...\nInput: ");
    gMissionStartPending = 0;
    send(input, "get_module" + enter);
    console_.clear();
    console.step(app, false);
    EXPECT_EQ(console_, "get_port\nServer port is 0\nInput: ") << "read before: handled";
    int waiting = 0;
    ASSERT_EQ(::ioctl(input, FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, static_cast<int>(("get_module" + enter).size())) << "not read";
    console_.clear();
    console.step(app);
    EXPECT_EQ(console_, "get_module\nCurrent module: Heartland\nInput: ");

    if (terminal) {
      send(input, "ab\x1b");
      console.step(app);
      EXPECT_EQ(console.editor().line(), u"ab");
      advanceSeconds(0.05);
      console.step(app, false);
      EXPECT_TRUE(console.editor().line().empty()) << "the Esc key clears the line";
    } else {
      // The end of the input: nothing left to watch.
      ::close(writer_);
      fds_.erase(std::find(fds_.begin(), fds_.end(), writer_));
      console.step(app);
      EXPECT_EQ(console.watchedDescriptor(), -1);
    }
    console.close();
    master_ = -1;
    writer_ = -1;
  }
}

TEST_F(ConsoleStep, CommandsFromOtherThreadsRunOnTheMainThread) {
  const int input = openPipe();
  console.open(input);
  gNetHost.gamePort = 7240;
  std::string reply;
  std::atomic<bool> answered{false};
  std::thread rcon([this, &reply, &answered] {
    EngineString text;
    app.executeCommand(text, EngineString("get_port"), true);
    reply = text.str();
    answered = true;
  });
  // The command waits for the main thread's console step.
  while (!answered) {
    console.step(app);
    std::this_thread::yield();
  }
  rcon.join();
  EXPECT_EQ(reply, "Server port is 7240");

  // Once the console is closed, other threads get the empty reply at once.
  console.close();
  std::string late = "unset";
  std::thread after([this, &late] {
    EngineString text("x");
    app.executeCommand(text, EngineString("get_port"), true);
    late = text.str();
  });
  after.join();
  EXPECT_EQ(late, "");
  EXPECT_EQ(run("get_port"), "Server port is 7240") << "the main thread still runs commands";
}

TEST(CommandRelay, CloseReleasesAWaitingCaller) {
  CommandRelay relay;
  relay.open();
  EngineString reply("x");
  std::thread caller([&relay, &reply] { relay.handOver(reply, EngineString("get_port"), true); });
  relay.close();
  caller.join();
  EXPECT_TRUE(reply.empty());
  EXPECT_EQ(relay.runPending([](EngineString&, const EngineString&, bool) { FAIL(); }), 0);
}

}  // namespace
