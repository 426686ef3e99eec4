// The expression parser on arbitrary text: it either evaluates or returns
// the parser's message (never an empty one), and never crashes.
//
// Property: the server's parser keeps the texts it evaluated prepared (and
// shares its register shadows between them) across every input of the run;
// evaluating a text must still be the same as parsing it anew. From the
// same registers, the text evaluated by the server's parser (first prepared,
// then again from its prepared form) and by a parser made for this input
// alone gives the same message or result, and leaves the same float and
// position registers, bit for bit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/position.h"
#include "fuzz_input.h"
#include "script/expression_parser.h"
#include "script/extension_context.h"
#include "script/registers.h"
#include "script/text_registers.h"

namespace {

// The registers an evaluation reads and writes.
struct Registers {
  float floats[kFloatRegisterCount];
  Position positions[kRegisterCount];

  // A fixed start: distinct values, a few of them special.
  void setStart() {
    for (int32_t r = 0; r < kFloatRegisterCount; ++r) floats[r] = static_cast<float>(r) * 0.5f - 3.0f;
    floats[5] = 0.0f;
    floats[6] = -0.0f;
    floats[7] = 1e30f;
    for (int32_t n = 0; n < kRegisterCount; ++n) {
      Position& p = positions[n];
      p = Position();
      p.o.set(static_cast<float>(n), static_cast<float>(n) * -2.0f, 0.25f);
      p.rot.s.set(1.0f, 0.0f, 0.0f);
      p.rot.f.set(0.0f, 1.0f, 0.0f);
      p.rot.u.set(0.0f, 0.0f, static_cast<float>(n % 3) - 1.0f);
    }
  }
  bool sameAs(const Registers& other) const {
    if (std::memcmp(floats, other.floats, sizeof floats) != 0) return false;
    for (int32_t n = 0; n < kRegisterCount; ++n) {
      const Position& a = positions[n];
      const Position& b = other.positions[n];
      const Vector3* rowsA[4] = {&a.o, &a.rot.s, &a.rot.f, &a.rot.u};
      const Vector3* rowsB[4] = {&b.o, &b.rot.s, &b.rot.f, &b.rot.u};
      for (int32_t k = 0; k < 4; ++k) {
        if (std::memcmp(&rowsA[k]->x, &rowsB[k]->x, sizeof(float)) != 0 ||
            std::memcmp(&rowsA[k]->y, &rowsB[k]->y, sizeof(float)) != 0 ||
            std::memcmp(&rowsA[k]->z, &rowsB[k]->z, sizeof(float)) != 0) {
          return false;
        }
      }
    }
    return true;
  }
  // Into and out of the server's registers.
  void load() const {
    std::memcpy(gExtensionContext.floatRegisters, floats, sizeof floats);
    for (int32_t n = 0; n < kRegisterCount; ++n) gPositionRegisters[n] = positions[n];
  }
  void store() {
    std::memcpy(floats, gExtensionContext.floatRegisters, sizeof floats);
    for (int32_t n = 0; n < kRegisterCount; ++n) positions[n] = gPositionRegisters[n];
  }
};

struct Outcome {
  std::optional<std::string> message;
  double value = 0.0;
  Registers registers;

  bool sameAs(const Outcome& other) const {
    if (message != other.message) return false;
    // A NaN's bits may differ with the route it took; any NaN is the same.
    const bool sameValue = (value != value && other.value != other.value) ||
                           std::memcmp(&value, &other.value, sizeof value) == 0;
    return (message.has_value() || sameValue) && registers.sameAs(other.registers);
  }
};

Outcome viaServerParser(std::string_view text) {
  Outcome out;
  out.registers.setStart();
  out.registers.load();
  out.message = gExtensionContext.evaluateExpression(text, &out.value);
  out.registers.store();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  static Outcome fresh;
  fresh.registers.setStart();
  {
    ExpressionParser parser(fresh.registers.floats, fresh.registers.positions);
    fresh.message = parser.evaluate(text, &fresh.value);
  }
  fuzz::require(!fresh.message.has_value() || !fresh.message->empty(), "a failure has a message");

  static Outcome first;
  static Outcome again;
  first = viaServerParser(text);
  again = viaServerParser(text);
  fuzz::require(first.sameAs(fresh), "the server's parser evaluates a text as a new parser does");
  fuzz::require(again.sameAs(fresh), "a prepared text evaluates again as a new parser does");
  return 0;
}
