// Helpers shared by the script benchmarks: statement blocks written as module
// text and read back through the module loaders' text reader, and timed runs
// of the luajit interpreter to compare against.
#pragma once

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/engine_string.h"
#include "base/stream.h"
#include "script/statement_block.h"

extern char** environ;

namespace bench_support {

inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One statement in module text: the opcode, the operand count, the operands.
inline std::string statement(int32_t opcode, const std::vector<std::string>& operands) {
  std::string text = " " + std::to_string(opcode) + " " + std::to_string(operands.size());
  for (const std::string& o : operands) text += " " + o;
  return text;
}

// Reads a block from module text through the module loaders' text reader.
inline StatementBlock blockFromText(const std::string& text, const char* name) {
  char path[] = "/tmp/script_bench_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) std::abort();
  ::close(fd);
  std::ofstream(path) << text << '\n';
  TextReader reader;
  if (!reader.open(EngineString(path))) std::abort();
  StatementBlock block;
  block.read(reader);
  block.name = name;
  ::unlink(path);
  return block;
}

// Wall time of one luajit -joff run of the chunk, in seconds; negative when
// luajit could not be run.
inline double runLuajit(const char* chunk) {
  const char* argv[] = {"luajit", "-joff", "-e", chunk, nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "luajit", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    return -1.0;
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1.0;
  }
  return secondsSince(start);
}

// Keeps the process, and the luajit runs it starts, on the processor it
// started on, so that both sides of a comparison are timed on the same one.
inline void pinToStartingProcessor() {
  const int cpu = ::sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  ::sched_setaffinity(0, sizeof(set), &set);
}

}  // namespace bench_support
