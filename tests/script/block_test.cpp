// Reading, copying and analysing statement blocks.
#include <gtest/gtest.h>

#include "script/script_harness.h"

namespace {

using H = ScriptHarness;

TEST(StatementBlockRead, ModuleTextGivesTwoStatementsSecondNegated) {
  ScriptHarness h;
  StatementBlock b = h.parse("2 30 2 5 7 2147483678 2 5 7");
  ASSERT_EQ(b.count(), 2);
  EXPECT_FALSE(b.analysed());
  for (int32_t i = 0; i < 2; ++i) {
    const Operation op = b.operation(i);
    EXPECT_EQ(op.opcode(), 30);
    EXPECT_EQ(op.operandCount, 2);
    EXPECT_EQ(op.operands[0], 5);
    EXPECT_EQ(op.operands[1], 7);
    int32_t tag = -1;
    EXPECT_EQ(op.evaluateOperand(nullptr, 2, tag), 0);  // beyond the count
    EXPECT_EQ(tag, 0);
    EXPECT_EQ(op.jumpTarget, -1);
  }
  EXPECT_EQ(b.operation(0).word & Operation::kNegate, 0u);
  EXPECT_EQ(b.operation(1).word, 30u | Operation::kNegate);
}

TEST(StatementBlockRead, OddCountsAreBounded) {
  ScriptHarness h;
  // A zero or negative count is an empty block.
  EXPECT_EQ(h.parse("0").count(), 0);
  EXPECT_EQ(h.parse("-5 31 0").count(), 0);

  // More than 32 operands: the first 32 are kept and the rest are read past,
  // so the next statement is still read correctly.
  std::string text = "2 2133 34";
  for (int32_t k = 1; k <= 34; ++k) text += " " + std::to_string(k);
  text += " 31 2 8 9";
  StatementBlock b = h.parse(text);
  ASSERT_EQ(b.count(), 2);
  EXPECT_EQ(b.operation(0).operandCount, 32);
  EXPECT_EQ(b.operation(0).operands[31], 32);
  EXPECT_EQ(b.operation(0).operands[0], 1);
  EXPECT_EQ(b.operation(1).opcode(), 31);
  EXPECT_EQ(b.operation(1).operands[1], 9);

  // A negative operand count reads no operands.
  StatementBlock c = h.parse("2 31 -3 30 1 4");
  ASSERT_EQ(c.count(), 2);
  EXPECT_EQ(c.operation(0).operandCount, 0);
  EXPECT_EQ(c.operation(1).operands[0], 4);
}

TEST(StatementBlockRead, HugeCountInBinaryStreamAllocatesOnlyWhatIsThere) {
  // A damaged binary block claims two billion statements but holds one: the
  // reader keeps what the stream really has and stops when it runs out.
  TempDir dir;
  const std::string path = dir.path() + "/block.bin";
  {
    BinaryWriter w;
    ASSERT_TRUE(w.open(EngineString(path.c_str())));
    w.writeInt32(2000000000);
    w.writeUInt32(31);
    w.writeInt32(2);
    w.writeInt64(1);
    w.writeInt64(1);
    w.flush();
    w.close();
  }
  BinaryReader r;
  ASSERT_TRUE(r.open(EngineString(path.c_str())));
  StatementBlock b;
  b.read(r);
  ASSERT_EQ(b.count(), 1);
  EXPECT_EQ(b.operation(0).opcode(), 31);
  // One 16-byte record and two operands are all it keeps.
  EXPECT_EQ(b.storageBytes(), 16u + 2u * 8u);
}

// Blocks of many sizes read one after another, small ones and ones past the
// reader's scratch size among them: each holds exactly its own statements,
// nothing left over from the block before, and a small one exactly the
// bytes of its records and operands.
TEST(StatementBlockRead, BlocksOfEverySizeInTurnKeepOnlyTheirOwnStatements) {
  ScriptHarness h;
  const int32_t sizes[] = {1, 256, 257, 3, 1000, 2, 0, 256};
  for (const int32_t size : sizes) {
    std::string text = std::to_string(size);
    size_t operands = 0;
    for (int32_t i = 0; i < size; ++i) {
      const int32_t count = (i + size) % 4;
      text += " " + std::to_string(30 + i % 5) + " " + std::to_string(count);
      for (int32_t k = 0; k < count; ++k) text += " " + std::to_string(size * 10000 + i * 10 + k);
      operands += static_cast<size_t>(count);
    }
    const StatementBlock b = h.parse(text);
    ASSERT_EQ(b.count(), size);
    for (int32_t i = 0; i < size; ++i) {
      const Operation op = b.operation(i);
      ASSERT_EQ(op.opcode(), 30 + i % 5) << size << " " << i;
      ASSERT_EQ(op.operandCount, (i + size) % 4) << size << " " << i;
      for (int32_t k = 0; k < op.operandCount; ++k) {
        ASSERT_EQ(op.operands[k], size * 10000 + i * 10 + k) << size << " " << i << " " << k;
      }
    }
    if (size <= 256) {
      EXPECT_EQ(b.storageBytes(), static_cast<size_t>(size) * 16u + operands * 8u) << size;
    }
  }
}

// Hostile module text: a block whose statements are as short as text allows,
// or as operand-heavy as a statement can be, or declare far more operands
// than are kept. Whatever the shape, the block holds at most five times the
// bytes of its text.
TEST(StatementBlockRead, StorageStaysWithinFiveTimesTheText) {
  ScriptHarness h;
  constexpr int32_t kTextBytes = 4 << 20;
  struct Shape {
    const char* what;
    std::string statement;
  };
  std::string full = " 1 32";
  for (int32_t k = 0; k < 32; ++k) full += " 0";
  std::string overlong = " 1 60";
  for (int32_t k = 0; k < 60; ++k) overlong += " 0";
  const Shape shapes[] = {
      {"no operands", " 1 0"},
      {"one operand", " 1 1 0"},
      {"32 operands", full},
      {"60 operands declared, 32 kept", overlong},
  };
  for (const Shape& shape : shapes) {
    const int32_t statements = kTextBytes / static_cast<int32_t>(shape.statement.size());
    std::string text = std::to_string(statements);
    text.reserve(static_cast<size_t>(kTextBytes) + 16);
    for (int32_t i = 0; i < statements; ++i) text += shape.statement;
    StatementBlock b = h.parse(text);
    ASSERT_EQ(b.count(), statements) << shape.what;
    EXPECT_LE(b.storageBytes(), 5 * (text.size() + 1)) << shape.what;
    const Operation last = b.operation(statements - 1);
    EXPECT_EQ(last.opcode(), 1) << shape.what;
    EXPECT_LE(last.operandCount, kMaxOperands) << shape.what;
  }
}

TEST(StatementBlockRead, TruncatedTextIsFatal) {
  EXPECT_DEATH(
      {
        ScriptHarness h;
        h.parse("2 31 2 1 1 31 2");
      },
      "Unexpected End of File while reading file");
}

TEST(StatementBlockAssign, KeepsJumpTargetsAndMark) {
  ScriptHarness h;
  StatementBlock a = h.parse(H::text({{op::try_begin}, {op::eq, 1, 2}, {op::try_end}}), "A");
  a.analyse();
  StatementBlock b;
  b.assign(a);
  EXPECT_TRUE(b.analysed());
  EXPECT_EQ(b.name, "A");
  ASSERT_EQ(b.count(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(b.operation(i).jumpTarget, a.operation(i).jumpTarget);
  b.assign(b);  // self-assignment leaves it alone
  EXPECT_EQ(b.count(), 3);
}

TEST(StatementBlockAnalyse, JumpTargets) {
  ScriptHarness h;
  // 0 try / 1 cond / 2 try / 3 cond / 4 try_end / 5 else_try / 6 cond /
  // 7 else_try / 8 cond / 9 try_end / 10 cond
  StatementBlock b = h.parse(H::text({{op::try_begin},
                                      {op::eq, 1, 1},
                                      {op::try_begin},
                                      {op::eq, 1, 1},
                                      {op::try_end},
                                      {op::else_try},
                                      {op::eq, 1, 1},
                                      {op::else_try},
                                      {op::eq, 1, 1},
                                      {op::try_end},
                                      {op::eq, 1, 1}}));
  b.analyse();
  const int32_t expected[] = {9, 5, 4, 4, 5, 9, 7, 9, 9, 11, 11};
  for (int32_t i = 0; i < b.count(); ++i) {
    EXPECT_EQ(b.operation(i).jumpTarget, expected[i]) << "statement " << i;
  }
  EXPECT_TRUE(b.analysed());
  // Reading again clears the mark.
  h.readInto(b, "1 31 1 1");
  EXPECT_FALSE(b.analysed());
  EXPECT_EQ(b.operation(0).jumpTarget, -1);
}

TEST(StatementBlockAnalyse, UnmatchedElseTryAndTryEndWarnOnceAndRun) {
  ScriptHarness h;
  StatementBlock b = h.parse(
      H::text(
          {{op::assign, H::reg(1), 4}, {op::else_try}, {op::try_end}, {op::assign, H::reg(2), 6}}),
      "Loose Block");
  EXPECT_TRUE(h.run(b));
  // The else_try at the top level jumps to the end of the block.
  EXPECT_EQ(H::state(), "r1=4");
  const std::string log = h.log();
  EXPECT_NE(log.find("WARNING: Unmatched else_try in Loose Block, line 1"), std::string::npos);
  EXPECT_NE(log.find("WARNING: Unmatched try_end in Loose Block, line 2"), std::string::npos);
}

std::string nestedOpeners(int32_t depth) {
  // depth nested range loops around one statement.
  std::string text = std::to_string(2 * depth + 1);
  for (int32_t i = 0; i < depth; ++i) {
    text += " " + std::to_string(op::try_for_range) + " 3 " + std::to_string(H::local(i)) + " 0 1";
  }
  text += " " + std::to_string(op::val_add) + " 2 " + std::to_string(H::reg(0)) + " 1";
  for (int32_t i = 0; i < depth; ++i) text += " " + std::to_string(op::try_end) + " 0";
  return text;
}

TEST(StatementBlockAnalyse, NestingLimit) {
  {
    ScriptHarness h;
    StatementBlock b = h.parse(nestedOpeners(127));
    EXPECT_TRUE(h.run(b));
    EXPECT_EQ(gRegisters[0], 1);
  }
  EXPECT_DEATH(
      {
        ScriptHarness h;
        StatementBlock b = h.parse(nestedOpeners(128), "Deep Block");
        b.analyse();
      },
      "Amount of nested loops in Deep Block is greater than 128");
}

}  // namespace
