// The operator's ban list file may be a symbolic link to a list that
// several servers share: the server reads it where the link leads. A ban
// list that cannot be read is said on the console and in the log, with the
// file and the reason, once for each cause.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "support/free_port.h"
#include "support/server_process.h"

namespace {

class BanListServer : public ServerFolderTest {};

int countInText(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST_F(BanListServer, ALinkedListIsReadAndOneThatCannotBeIsSaidOnce) {
  std::filesystem::create_directories(dir_.path() + "/shared");
  writeFile(dir_.path() + "/shared/bans.txt", "12345\nnot-a-number\n");
  std::filesystem::create_symlink(dir_.path() + "/shared/bans.txt", root_ + "/ban_list.txt");
  ASSERT_EQ(::mkfifo((root_ + "/fifo_bans.txt").c_str(), 0644), 0);
  writeFile(dir_.path() + "/bans.ini", "[Network]\niServerPort = " + std::to_string(freeServerPort()) + "\n");
  start({"--module", "Heartland", "--config-path", "bans.ini"});
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  // Two reads of the FIFO (each `start` reads the list), then the default
  // again, read once more by the last `start`.
  send("set_server_ban_list_file fifo_bans.txt\nstart\nstart\nset_server_ban_list_file ban_list.txt\nstart\n"
       "get_server_ban_list_file\n");
  ASSERT_TRUE(waitForOutput("Server ban list file is ban_list.txt\n")) << output_;
  const int status = stopWith(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string log = readFile(root_ + "/zvk_log.txt");
  const std::string fifoLine =
      "WARNING: Could not read the ban list file fifo_bans.txt: not a regular file; the bans in it are not "
      "enforced until it can be read";
  EXPECT_EQ(countInText("\n" + output_, "\n" + fifoLine + "\n"), 1) << output_;
  EXPECT_EQ(countInText(log, " - " + fifoLine + "\n"), 1) << log;
  // The linked list was read: its line without a number is named.
  EXPECT_GE(countInText(log, "The ban list line \"not-a-number\" does not start with a number and bans the id 0\n"),
            1)
      << log;
  EXPECT_EQ(countInText(output_, "Could not read the ban list file ban_list.txt"), 0) << output_;
}

}  // namespace
