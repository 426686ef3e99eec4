// The expression parser of the extension layer: muParser with the
// program's own functions (deg2rad, rad2deg, floor, ceil, fmod, atan2,
// clamp), the 128 float registers as fp0..fp127, and a variable factory that
// binds posN + x, y, z (origin) or sx..uz (axes) to position register N.
//
// muParser computes in double while the registers are single floats: before
// each evaluation the floats the expression names are copied into double
// shadows, and after it every shadow the expression changed is narrowed back
// into its float. A few texts are kept prepared, each in a parser of its own
// with the floats it names: evaluating one of them again neither parses it
// nor touches any other float.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct Position;

class ExpressionParser {
 public:
  // Binds the 128 float registers and the 128 position registers given.
  ExpressionParser(float* floatRegisters, Position* positionRegisters);
  ~ExpressionParser();
  ExpressionParser(const ExpressionParser&) = delete;
  ExpressionParser& operator=(const ExpressionParser&) = delete;

  // Evaluates text (assignments such as "fp1 = fp0 * 2" write their
  // registers). Returns the parser's message when it fails, else none; the
  // value of the last expression goes to *result when given.
  std::optional<std::string> evaluate(std::string_view text, double* result = nullptr);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};
