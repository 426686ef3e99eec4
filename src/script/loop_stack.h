// The open try blocks and loops of one block run, and the plug-in form of the
// loops over game records (parties, agents, mission objects, players,
// dictionary keys).
#pragma once

#include <cstddef>
#include <cstdint>

struct Operation;

// One open try block or loop.
struct LoopFrame {
  static constexpr size_t kStateSize = 64;

  // Statement index of the opener (try_begin or a loop opener).
  int32_t opener = 0;
  // The loop value (index, id, or 1 / -1 for a dictionary loop); 0 for a try
  // block.
  int32_t value = 0;
  // Set when the loop has ended; its try_end then only closes the frame.
  bool finished = false;
  // Set while the frame is a running try_for_range whose end operand the
  // state holds: its try_end takes the runner's short step.
  bool rangeStep = false;
  // Iteration state of a record loop (agent grid query, dictionary
  // position); zeroed when the frame is pushed.
  alignas(8) unsigned char state[kStateSize];
};

struct LoopStack {
  static constexpr int32_t kMaxFrames = 128;

  LoopFrame frames[kMaxFrames];
  int32_t count = 0;

  // Opens a frame; does nothing when all frames are in use (analysis refuses
  // such blocks). Returns the frame, or null.
  LoopFrame* push(int32_t opener);
  LoopFrame& top() { return frames[count - 1]; }
};

// A loop over game records. The runner pushes the frame, calls first, and
// while continues holds stores the frame's value into operand 1 (unless
// storesValue is clear) and runs the body; at the loop's try_end it calls
// next and tests again. close, when given, runs whenever the frame is closed.
struct RecordLoop {
  void (*first)(const Operation& opener, int64_t* locals, LoopFrame& frame);
  void (*next)(const Operation& opener, int64_t* locals, LoopFrame& frame);
  bool (*continues)(const Operation& opener, int64_t* locals, const LoopFrame& frame);
  void (*close)(LoopFrame& frame);
  bool storesValue;
};

// Installs the loop of a record loop opener (op::try_for_parties,
// try_for_agents, try_for_prop_instances, try_for_players or
// try_for_dict_keys). Until one is installed, that opener's loop runs no
// iteration.
void setRecordLoop(int32_t opener, const RecordLoop* loop);
const RecordLoop* recordLoop(int32_t opener);
