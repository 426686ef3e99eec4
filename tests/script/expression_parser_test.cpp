// The expression parser: the program's functions, the float registers, the
// position bindings and the messages of failed parses.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "base/position.h"
#include "script/expression_parser.h"
#include "script/extension_context.h"
#include "script_harness.h"

namespace {

class ExpressionParserTest : public testing::Test {
 protected:
  std::optional<std::string> eval(const char* text, double* value = nullptr) {
    return gExtensionContext.evaluateExpression(text, value);
  }
  ScriptHarness h;
  float* fp = gExtensionContext.floatRegisters;
};

TEST_F(ExpressionParserTest, Functions) {
  struct Case {
    const char* text;
    double expected;
  };
  const Case cases[] = {
      {"clamp(5,3,1)", 3.0},
      {"clamp(0,3,1)", 1.0},
      {"clamp(2,3,1)", 2.0},
      {"floor(-1.5)", -2.0},
      {"ceil(1.25)", 2.0},
      {"fmod(-7,3)", -1.0},
      {"deg2rad(180)", static_cast<double>(180.0f * 0.017453292f)},
      {"rad2deg(1)", static_cast<double>(57.29578f)},
      {"atan2(1,1)", static_cast<double>(std::atan2(1.0f, 1.0f))},
      {"2+3*4", 14.0},
  };
  for (const Case& c : cases) {
    double value = 0;
    EXPECT_EQ(eval(c.text, &value), std::nullopt) << c.text;
    EXPECT_DOUBLE_EQ(value, c.expected) << c.text;
  }
}

TEST_F(ExpressionParserTest, FloatRegistersAreReadAndWritten) {
  fp[0] = 1.5f;
  fp[127] = 0.1f;
  EXPECT_EQ(eval("fp1 = fp0 * 2"), std::nullopt);
  EXPECT_EQ(fp[1], 3.0f);
  // Narrowed back to the register's own precision; an untouched register
  // keeps its exact bits.
  EXPECT_EQ(eval("fp2 = fp127 + 0"), std::nullopt);
  EXPECT_EQ(fp[2], 0.1f);
  EXPECT_EQ(fp[127], 0.1f);
  EXPECT_EQ(eval("fp3 = 1/3"), std::nullopt);
  EXPECT_EQ(fp[3], static_cast<float>(1.0 / 3.0));
}

TEST_F(ExpressionParserTest, PositionBindings) {
  Position& p = gPositionRegisters[3];
  p.o.x = 1.0f;
  p.rot.u.x = 7.0f;
  struct Case {
    const char* text;
    float* target;
    float expected;
  };
  const Case cases[] = {
      {"pos3x = 2", &p.o.x, 2.0f},
      {"pos3y = pos3x + 1", &p.o.y, 3.0f},
      {"pos3z = 4", &p.o.z, 4.0f},
      {"pos3xq = 5", &p.o.x, 5.0f},
      {"pos3sx = 6", &p.rot.s.x, 6.0f},
      {"pos3fy = 8", &p.rot.f.y, 8.0f},
      {"pos3uz = pos3ux * 2", &p.rot.u.z, 14.0f},
      {"pos127x = 9", &gPositionRegisters[127].o.x, 9.0f},
      {"pos03x = 10", &p.o.x, 10.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eval(c.text), std::nullopt) << c.text;
    EXPECT_EQ(*c.target, c.expected) << c.text;
  }
}

// A position float that a parser binds for the first time while it parses
// the text is stored whatever value the text gives it, 0 included.
TEST(ExpressionParserFirstBinding, EveryValueIsStored) {
  struct Case {
    const char* text;
    int32_t reg;
    int32_t row;  // 0 origin, 1 s, 2 f, 3 u
    int32_t axis;
    float expected;
  };
  const Case cases[] = {
      {"pos3x = 0", 3, 0, 0, 0.0f},
      {"pos3uz = 0", 3, 3, 2, 0.0f},
      {"pos9y = pos9y - pos9y", 9, 0, 1, 0.0f},
      {"pos5fx = 2", 5, 2, 0, 2.0f},
  };
  for (const Case& c : cases) {
    float floats[kFloatRegisterCount] = {};
    Position positions[kRegisterCount];
    for (Position& p : positions) {
      p.o.set(5.0f, 6.0f, 7.0f);
      p.rot.s.set(1.0f, 2.0f, 3.0f);
      p.rot.f.set(4.0f, 5.0f, 6.0f);
      p.rot.u.set(7.0f, 8.0f, 9.0f);
    }
    ExpressionParser parser(floats, positions);
    EXPECT_EQ(parser.evaluate(c.text), std::nullopt) << c.text;
    const Position& p = positions[c.reg];
    const Vector3* rows[4] = {&p.o, &p.rot.s, &p.rot.f, &p.rot.u};
    const float values[3] = {rows[c.row]->x, rows[c.row]->y, rows[c.row]->z};
    EXPECT_EQ(values[c.axis], c.expected) << c.text;
  }
}

TEST_F(ExpressionParserTest, UnknownNamesFailWithTheFactoryMessage) {
  const char* const names[] = {"pos128x", "posx", "pos3", "pos3sq", "pos3xyz", "pos3q",
                               "fp128", "speed"};
  for (const char* name : names) {
    const std::string text = std::string(name) + " + 1";
    EXPECT_EQ(eval(text.c_str()), "Unrecognized variable: " + std::string(name)) << name;
  }
}

TEST_F(ExpressionParserTest, BadTextGivesTheParserMessage) {
  const char* const texts[] = {"", "1 +", "((1)", "clamp(1,2)", "1 2"};
  for (const char* text : texts) {
    const std::optional<std::string> message = eval(text);
    ASSERT_TRUE(message.has_value()) << text;
    EXPECT_FALSE(message->empty()) << text;
  }
  // A failed parse leaves the registers as they were.
  fp[5] = 4.0f;
  EXPECT_TRUE(eval("fp5 = 1 +").has_value());
  EXPECT_EQ(fp[5], 4.0f);
}

// Texts evaluated again come from prepared parsers: each run reads the
// registers as they are then, writes only what its text assigns, and a text
// that failed fails again with the same message.
TEST_F(ExpressionParserTest, TextsEvaluatedAgainSeeTheRegistersOfTheirRun) {
  Position& p = gPositionRegisters[4];
  // More texts than are kept prepared, so that some are parsed again.
  std::string texts[12];
  for (int32_t i = 0; i < 12; ++i) {
    texts[i] = "fp" + std::to_string(20 + i) + " = fp0 + " + std::to_string(i);
  }
  for (int32_t round = 0; round < 3; ++round) {
    fp[0] = static_cast<float>(round * 10);
    p.o.y = static_cast<float>(round);
    fp[50] = 0.1f;
    for (int32_t i = 0; i < 12; ++i) {
      EXPECT_EQ(eval(texts[i].c_str()), std::nullopt);
      EXPECT_EQ(fp[20 + i], static_cast<float>(round * 10 + i)) << texts[i];
    }
    EXPECT_EQ(eval("fp1 = fp0 * 2"), std::nullopt);
    EXPECT_EQ(fp[1], static_cast<float>(round * 20));
    EXPECT_EQ(eval("pos4x = pos4y + 1, fp2 = pos4x"), std::nullopt);
    EXPECT_EQ(p.o.x, static_cast<float>(round + 1));
    EXPECT_EQ(fp[2], static_cast<float>(round + 1));
    EXPECT_EQ(fp[50], 0.1f);
    EXPECT_EQ(eval("fp3 = nothing"), "Unrecognized variable: nothing");
  }
}

}  // namespace
