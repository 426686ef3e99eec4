#include "script/expression_parser.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include <muParser.h>

#include "base/position.h"

namespace {

constexpr int32_t kShadowRegisterCount = 128;
constexpr int32_t kPositionRegisterCount = 128;
// Per position register: origin x, y, z, then s, f, u axes x, y, z.
constexpr int32_t kPositionFloats = 12;

double muDeg2Rad(double x) { return static_cast<double>(static_cast<float>(x) * 0.017453292f); }
double muRad2Deg(double x) { return static_cast<double>(static_cast<float>(x) * 57.29578f); }
double muFloor(double x) { return static_cast<double>(std::floor(static_cast<float>(x))); }
double muCeil(double x) { return static_cast<double>(std::ceil(static_cast<float>(x))); }
double muFmod(double x, double y) {
  return static_cast<double>(std::fmod(static_cast<float>(x), static_cast<float>(y)));
}
double muAtan2(double y, double x) {
  return static_cast<double>(std::atan2(static_cast<float>(y), static_cast<float>(x)));
}
double muClamp(double v, double a, double b) {
  const float fv = static_cast<float>(v);
  const float fa = static_cast<float>(a);
  const float fb = static_cast<float>(b);
  const float lo = fa < fb ? fa : fb;
  const float hi = fa < fb ? fb : fa;
  if (fv < lo) return static_cast<double>(lo);
  if (fv > hi) return static_cast<double>(hi);
  return static_cast<double>(fv);
}

float* positionFloat(Position& p, int32_t k) {
  PaddedVector3* const rows[4] = {&p.o, &p.rot.s, &p.rot.f, &p.rot.u};
  PaddedVector3& v = *rows[k / 3];
  return k % 3 == 0 ? &v.x : (k % 3 == 1 ? &v.y : &v.z);
}

int32_t axisIndex(char c) {
  if (c == 'x') return 0;
  if (c == 'y') return 1;
  if (c == 'z') return 2;
  return -1;
}

}  // namespace

struct ExpressionParser::Impl {
  mu::Parser parser;
  float* floats;
  Position* positions;
  double floatShadow[kShadowRegisterCount] = {};
  double floatLoaded[kShadowRegisterCount] = {};
  double positionShadow[kPositionRegisterCount][kPositionFloats] = {};
  double positionLoaded[kPositionRegisterCount][kPositionFloats] = {};
  bool positionBound[kPositionRegisterCount][kPositionFloats] = {};

  // "posN" + one letter x/y/z (origin; a second letter changes nothing) or
  // s/f/u + x/y/z (that axis): the shadow of that float.
  double* bindPosition(const std::string& name) {
    if (name.compare(0, 3, "pos") != 0) return nullptr;
    size_t i = 3;
    int32_t n = 0;
    size_t digits = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && digits < 4) {
      n = n * 10 + (name[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || n >= kPositionRegisterCount) return nullptr;
    const size_t letters = name.size() - i;
    if (letters < 1 || letters > 2) return nullptr;
    const char a = name[i];
    int32_t k = -1;
    if (axisIndex(a) >= 0) {
      if (letters == 2 && !std::isalpha(static_cast<unsigned char>(name[i + 1]))) return nullptr;
      k = axisIndex(a);
    } else if (letters == 2 && (a == 's' || a == 'f' || a == 'u') && axisIndex(name[i + 1]) >= 0) {
      const int32_t row = a == 's' ? 1 : (a == 'f' ? 2 : 3);
      k = row * 3 + axisIndex(name[i + 1]);
    } else {
      return nullptr;
    }
    if (!positionBound[n][k]) {
      positionBound[n][k] = true;
      positionShadow[n][k] = static_cast<double>(*positionFloat(positions[n], k));
    }
    return &positionShadow[n][k];
  }

  static double* factory(const char* name, void* user) {
    double* bound = static_cast<Impl*>(user)->bindPosition(name);
    if (bound == nullptr) throw mu::ParserError(std::string("Unrecognized variable: ") + name);
    return bound;
  }

  // The text of the last evaluation, and whether it succeeded.
  std::string lastText;
  bool lastTextOk = false;

  void load() {
    for (int32_t r = 0; r < kShadowRegisterCount; ++r) {
      floatShadow[r] = floatLoaded[r] = static_cast<double>(floats[r]);
    }
    for (int32_t n = 0; n < kPositionRegisterCount; ++n) {
      for (int32_t k = 0; k < kPositionFloats; ++k) {
        if (!positionBound[n][k]) continue;
        positionShadow[n][k] = positionLoaded[n][k] =
            static_cast<double>(*positionFloat(positions[n], k));
      }
    }
  }

  // Only the shadows the expression wrote go back, so two names of one float
  // cannot undo each other.
  void store() {
    for (int32_t r = 0; r < kShadowRegisterCount; ++r) {
      if (std::memcmp(&floatShadow[r], &floatLoaded[r], sizeof(double)) != 0) {
        floats[r] = static_cast<float>(floatShadow[r]);
      }
    }
    for (int32_t n = 0; n < kPositionRegisterCount; ++n) {
      for (int32_t k = 0; k < kPositionFloats; ++k) {
        if (positionBound[n][k] &&
            std::memcmp(&positionShadow[n][k], &positionLoaded[n][k], sizeof(double)) != 0) {
          *positionFloat(positions[n], k) = static_cast<float>(positionShadow[n][k]);
        }
      }
    }
  }
};

ExpressionParser::ExpressionParser(float* floatRegisters, Position* positionRegisters)
    : impl_(std::make_unique<Impl>()) {
  impl_->floats = floatRegisters;
  impl_->positions = positionRegisters;
  mu::Parser& p = impl_->parser;
  p.DefineFun("deg2rad", muDeg2Rad);
  p.DefineFun("rad2deg", muRad2Deg);
  p.DefineFun("floor", muFloor);
  p.DefineFun("ceil", muCeil);
  p.DefineFun("fmod", muFmod);
  p.DefineFun("atan2", muAtan2);
  p.DefineFun("clamp", muClamp);
  for (int32_t r = 0; r < kShadowRegisterCount; ++r) {
    p.DefineVar("fp" + std::to_string(r), &impl_->floatShadow[r]);
  }
  p.SetVarFactory(&Impl::factory, impl_.get());
}

ExpressionParser::~ExpressionParser() = default;

std::optional<std::string> ExpressionParser::evaluate(std::string_view text, double* result) {
  Impl& m = *impl_;
  m.load();
  try {
    // The same text as the last run that succeeded keeps the parser's
    // compiled form: the result is the same as parsing it anew.
    if (!m.lastTextOk || m.lastText != text) {
      m.lastTextOk = false;
      m.lastText.assign(text);
      m.parser.SetExpr(m.lastText);
    }
    const double value = m.parser.Eval();
    m.lastTextOk = true;
    if (result != nullptr) *result = value;
  } catch (const mu::ParserError& e) {
    m.lastTextOk = false;
    m.store();
    return e.GetMsg();
  }
  m.store();
  return std::nullopt;
}
