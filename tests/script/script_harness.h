// A harness for script engine tests: reads blocks written in module text
// form, runs them against a clean script state, and shows the registers,
// global variables, console output and log they leave.
//
//   ScriptHarness h;
//   StatementBlock b = h.parse(ScriptHarness::text({{op::val_add, ScriptHarness::reg(0), 5}}));
//   EXPECT_TRUE(h.run(b));
//   EXPECT_EQ(gRegisters[0], 5);
//   EXPECT_EQ(h.console(), "");
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_string.h"
#include "base/logger.h"
#include "base/position.h"
#include "base/stream.h"
#include "script/call_stack.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/operation.h"
#include "script/ops/families.h"
#include "script/registers.h"
#include "script/script_error.h"
#include "script/script_state.h"
#include "script/scripts_table.h"
#include "script/state_dump.h"
#include "script/statement_block.h"
#include "script/text_registers.h"
#include "settings/config.h"
#include "platform/console_output.h"
#include "support/temp_dir.h"

class ScriptHarness {
 public:
  ScriptHarness() {
    resetScriptState();
    bSuppressScriptErrors = false;
    bLocalVariablesZeroInitialization = true;
    logPath_ = dir_.path() + "/engine_log.txt";
    gLog.open(EngineString(logPath_.c_str()), false, true, false);
    trace().clear();
    installScriptOperationFamilies();
    static constexpr OperationRow kHarnessRows[] = {{kTraceOpcode, traceOperation}};
    installOperationFamily("test operations", kHarnessRows);
  }
  ~ScriptHarness() {
    gLog.close();
    gScripts.clear();
  }
  ScriptHarness(const ScriptHarness&) = delete;
  ScriptHarness& operator=(const ScriptHarness&) = delete;

  // A statement with this opcode appends its evaluated operands to trace()
  // (an opcode that no operation ever takes).
  static constexpr int32_t kTraceOpcode = op::test_trace;
  static std::vector<int64_t>& trace() {
    static std::vector<int64_t> values;
    return values;
  }

  // Operand values of each kind.
  static int64_t reg(int32_t i) { return makeOperand(kTagRegister, i); }
  static int64_t global(int32_t i) { return makeOperand(kTagGlobalVariable, i); }
  static int64_t local(int32_t i) { return makeOperand(kTagLocal, i); }
  static int64_t str(int32_t i) { return makeOperand(kTagString, i); }
  static int64_t quickStr(int32_t i) { return makeOperand(kTagQuickString, i); }
  static int64_t neg(int64_t word) { return word | Operation::kNegate; }
  static int64_t orNext(int64_t word) { return word | Operation::kThisOrNext; }

  // The module text of a block: each statement is {word, operands...}.
  static std::string text(std::initializer_list<std::vector<int64_t>> statements) {
    return textOf(statements);
  }
  // The same for statements gathered at run time.
  static std::string text(const std::vector<std::vector<int64_t>>& statements) { return textOf(statements); }
  template <class Statements>
  static std::string textOf(const Statements& statements) {
    std::ostringstream out;
    out << statements.size();
    for (const std::vector<int64_t>& s : statements) {
      out << ' ' << static_cast<uint32_t>(s.at(0)) << ' ' << (s.size() - 1);
      for (size_t k = 1; k < s.size(); ++k) out << ' ' << s[k];
    }
    return out.str();
  }

  // Reads a block from module text through the module loaders' text reader.
  StatementBlock parse(const std::string& moduleText, const char* name = "Test Block") {
    StatementBlock block;
    readInto(block, moduleText);
    block.name = name;
    return block;
  }
  void readInto(StatementBlock& block, const std::string& moduleText) {
    const std::string path = dir_.path() + "/block" + std::to_string(files_++) + ".txt";
    std::ofstream(path) << moduleText << '\n';
    TextReader reader;
    EXPECT_TRUE(reader.open(EngineString(path.c_str())));
    block.read(reader);
  }

  // Appends a script to gScripts (named "Script [%d] %s") and returns its
  // number.
  int32_t addScript(const std::string& name, const std::string& moduleText) {
    const int32_t number = static_cast<int32_t>(gScripts.size());
    gScripts.emplace_back();
    Script& script = gScripts.back();
    script.name = name.c_str();
    const std::string blockName = "Script [" + std::to_string(number) + "] " + name;
    script.body = parse(moduleText, blockName.c_str());
    return number;
  }

  // Runs a block as the engine does (depth 0, a call stack of its own) and
  // keeps what it printed on the console.
  bool run(StatementBlock& block, std::vector<int64_t> params = {},
           int32_t eventId = kEventIdNoTrigger) {
    testing::internal::CaptureStdout();
    const bool result = block.run(eventId, 0, static_cast<int32_t>(params.size()),
                                  params.data(), nullptr);
    console_ = testing::internal::GetCapturedStdout();
    return result;
  }
  bool runText(const std::string& moduleText, std::vector<int64_t> params = {}) {
    StatementBlock block = parse(moduleText);
    return run(block, std::move(params));
  }

  // Runs a check (a function answering bool) and returns what it printed on
  // the console; its answer goes to result.
  template <typename Check>
  static std::string printed(Check check, bool& result) {
    testing::internal::CaptureStdout();
    result = check();
    return testing::internal::GetCapturedStdout();
  }

  // An id check with an id it must refuse and the message it must print.
  struct Refusal {
    bool (*check)(int32_t);
    int32_t id;
    const char* message;
  };
  // Each check refuses its id, printing "SCRIPT ERROR: <message>".
  static void expectRefused(std::initializer_list<Refusal> cases) {
    for (const Refusal& c : cases) {
      bool result = true;
      EXPECT_EQ(printed([&] { return c.check(c.id); }, result),
                std::string("SCRIPT ERROR: ") + c.message + "\n");
      EXPECT_FALSE(result) << c.message;
    }
  }

  // The console output of the last run.
  const std::string& console() const { return console_; }
  // Everything the engine log holds so far (lines with their time prefix).
  std::string log() const {
    std::ifstream in(logPath_);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // The script state a run left behind, items separated by blanks in the
  // order of describeScriptState: non-zero registers, global variables and
  // float registers, position registers with a non-zero float, non-empty
  // string registers, e.g. "r0=5 g3=2 fp1=1.5 p2=o(1,0,0) s(1,0,0) f(0,1,0)
  // u(0,0,1) s1='abc'". (Every one of these is cleared by the constructor.)
  static std::string state() {
    std::string out;
    for (const std::string& line : describeScriptState()) {
      if (!out.empty()) out += ' ';
      out += line;
    }
    return out;
  }

  // The operand values the sweep draws from: extremes and edges of the
  // 32-bit and 64-bit ranges, then ids out of range for every kind tag.
  static std::vector<int64_t> sweepValues() {
    std::vector<int64_t> values = {INT64_MIN, INT64_MAX, -1,  0,      int64_t{1} << 31,
                                   int64_t{1} << 32, 127, 128, 1048576};
    for (int32_t tag = 1; tag < 128; ++tag) values.push_back(makeOperand(tag, 0x7FFFFFFF));
    return values;
  }

  // Runs every opcode of the family with 0 to 6 operands drawn from
  // sweepValues (and a register as operand 1, so that stores happen): each
  // count with every value in every place, and the values rotated through
  // the places. Nothing may crash or trip a sanitizer, and the console gets
  // only script errors and call stacks. Returns the number of opcodes swept.
  // Extra values (the ids of records a test made) join the drawn values.
  static int32_t sweepFamily(std::string_view family, const std::vector<int64_t>& extraValues = {}) {
    std::vector<int64_t> values = sweepValues();
    values.insert(values.end(), extraValues.begin(), extraValues.end());
    std::string console;
    setConsoleSink([&console](std::string_view text) { console.append(text); });
    int32_t swept = 0;
    for (const OpcodeInfo& info : allOpcodes()) {
      if (operationFamilyOf(info.number) != family) continue;
      ++swept;
      resetScriptState();
      int64_t locals[kLocalCount] = {};
      auto run = [&](const std::vector<int64_t>& operands) {
        StatementBlock one;
        one.append(static_cast<uint32_t>(info.number), operands.data(),
                   static_cast<int32_t>(operands.size()));
        console.clear();
        one.operation(0).execute(locals, kEventIdNoTrigger, false);
        for (size_t begin = 0; begin < console.size();) {
          size_t end = console.find('\n', begin);
          if (end == std::string::npos) end = console.size();
          const std::string_view line(console.data() + begin, end - begin);
          if (line.rfind("SCRIPT ERROR: ", 0) != 0) ADD_FAILURE() << info.name << ": " << line;
          begin = end + 1;
        }
      };
      for (size_t count = 0; count <= 6; ++count) {
        for (size_t place = 0; place < count; ++place) {
          for (int64_t v : values) {
            std::vector<int64_t> operands(count, reg(0));
            operands[place] = v;
            run(operands);
          }
        }
        for (size_t shift = 0; shift < values.size(); ++shift) {
          std::vector<int64_t> operands;
          for (size_t k = 0; k < count; ++k) operands.push_back(values[(shift + k) % values.size()]);
          run(operands);
          if (count > 0) {
            operands[0] = reg(0);
            run(operands);
          }
        }
      }
    }
    setConsoleSink({});
    return swept;
  }

 private:
  static void traceOperation(OperationFrame& frame) {
    for (int32_t k = 1; k <= frame.operandCount; ++k) trace().push_back(frame.x(k));
  }

  TempDir dir_;
  std::string logPath_;
  std::string console_;
  int32_t files_ = 0;
};

// The identity frame moved to (x, y, z): the usual position register value
// in the position operations' tests.
inline Position frameAt(float x, float y, float z) {
  Position p = gIdentityFrame;
  p.o.x = x;
  p.o.y = y;
  p.o.z = z;
  return p;
}
