// The opcodes by name: op::val_add and the other names of opcodes.def, and
// the lookups between numbers and names for tests, benchmarks and messages.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace op {
enum Opcode : int32_t {
#define OPCODE(number, name) name = number,
#include "script/opcodes.def"
};
}  // namespace op

struct OpcodeInfo {
  int32_t number;
  std::string_view name;
  // An opcode left to tests (TEST_OPCODE): no operation ever takes it.
  bool forTests;
};

// Every named opcode, in number order.
std::span<const OpcodeInfo> allOpcodes();
// The name of an opcode; empty for an unnamed one.
std::string_view opcodeName(int32_t opcode);
// The opcode of a name; -1 for an unknown name.
int32_t findOpcode(std::string_view name);
