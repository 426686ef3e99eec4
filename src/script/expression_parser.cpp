#include "script/expression_parser.h"

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// One prepared expression: a parser with the program's functions and
// variables, the text it was last given, and the floats that text reads or
// writes. A ready entry evaluates again from muParser's compiled form,
// copying only those floats into their shadows and back.
struct PreparedExpression {
  // One float the expression names: its double shadow, the value loaded into
  // the shadow before the evaluation, and the float it stands for.
  struct Binding {
    double* shadow;
    float* target;
    double loaded;
  };

  mu::Parser parser;
  std::string text;
  std::vector<Binding> used;
  // Set once the text evaluated without error and its floats are known.
  bool ready = false;
  uint64_t lastUse = 0;
};

struct ExpressionParser::Impl {
  // Texts kept prepared at once; the least recently used one is replaced.
  static constexpr size_t kPreparedCount = 8;

  float* floats;
  Position* positions;
  double floatShadow[kShadowRegisterCount] = {};
  double floatLoaded[kShadowRegisterCount] = {};
  double positionShadow[kPositionRegisterCount][kPositionFloats] = {};
  double positionLoaded[kPositionRegisterCount][kPositionFloats] = {};
  bool positionBound[kPositionRegisterCount][kPositionFloats] = {};
  std::unique_ptr<PreparedExpression> prepared[kPreparedCount];
  uint64_t useCount = 0;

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
      // Bound while the text is parsed, after loadAll: the value loaded is
      // what storeAll compares with, so that any value written is stored.
      positionBound[n][k] = true;
      positionShadow[n][k] = positionLoaded[n][k] = static_cast<double>(*positionFloat(positions[n], k));
    }
    return &positionShadow[n][k];
  }

  static double* factory(const char* name, void* user) {
    double* bound = static_cast<Impl*>(user)->bindPosition(name);
    if (bound == nullptr) throw mu::ParserError(std::string("Unrecognized variable: ") + name);
    return bound;
  }

  // A parser with the program's functions, the fp variables and the
  // position factory. Every parser shares the one set of shadows.
  std::unique_ptr<PreparedExpression> makePrepared() {
    auto e = std::make_unique<PreparedExpression>();
    mu::Parser& p = e->parser;
    p.DefineFun("deg2rad", muDeg2Rad);
    p.DefineFun("rad2deg", muRad2Deg);
    p.DefineFun("floor", muFloor);
    p.DefineFun("ceil", muCeil);
    p.DefineFun("fmod", muFmod);
    p.DefineFun("atan2", muAtan2);
    p.DefineFun("clamp", muClamp);
    for (int32_t r = 0; r < kShadowRegisterCount; ++r) {
      p.DefineVar("fp" + std::to_string(r), &floatShadow[r]);
    }
    p.SetVarFactory(&Impl::factory, this);
    return e;
  }

  // The float a shadow stands for, or null for none of ours.
  float* targetOf(const double* shadow) {
    if (shadow >= floatShadow && shadow < floatShadow + kShadowRegisterCount) {
      return &floats[shadow - floatShadow];
    }
    const double* first = &positionShadow[0][0];
    if (shadow >= first && shadow < first + kPositionRegisterCount * kPositionFloats) {
      const ptrdiff_t at = shadow - first;
      return positionFloat(positions[at / kPositionFloats], static_cast<int32_t>(at % kPositionFloats));
    }
    return nullptr;
  }

  // Records the floats the entry's text names; false when one of them is
  // not a register's (the entry is then never reused).
  bool learnUsed(PreparedExpression& e) {
    e.used.clear();
    for (const auto& [name, shadow] : e.parser.GetUsedVar()) {
      float* target = targetOf(shadow);
      if (target == nullptr) return false;
      bool seen = false;
      for (const PreparedExpression::Binding& b : e.used) seen = seen || b.shadow == shadow;
      if (!seen) e.used.push_back({shadow, target, 0.0});
    }
    return true;
  }

  // The ready entry for text, or null.
  PreparedExpression* find(std::string_view text) {
    for (const auto& e : prepared) {
      if (e != nullptr && e->ready && e->text == text) return e.get();
    }
    return nullptr;
  }

  // An entry to prepare a new text in: an empty slot, else the least
  // recently used.
  PreparedExpression& replaceable() {
    size_t pick = 0;
    for (size_t i = 0; i < kPreparedCount; ++i) {
      if (prepared[i] == nullptr) {
        prepared[i] = makePrepared();
        return *prepared[i];
      }
      if (!prepared[i]->ready) return *prepared[i];
      if (prepared[i]->lastUse < prepared[pick]->lastUse) pick = i;
    }
    return *prepared[pick];
  }

  // A text seen for the first time: every float is loaded, the text parsed
  // and evaluated, and every changed shadow stored.
  void loadAll() {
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
  void storeAll() {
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

  // A prepared text: only its own floats are loaded and stored.
  static void loadUsed(PreparedExpression& e) {
    for (PreparedExpression::Binding& b : e.used) {
      *b.shadow = b.loaded = static_cast<double>(*b.target);
    }
  }
  static void storeUsed(const PreparedExpression& e) {
    for (const PreparedExpression::Binding& b : e.used) {
      if (std::memcmp(b.shadow, &b.loaded, sizeof(double)) != 0) {
        *b.target = static_cast<float>(*b.shadow);
      }
    }
  }
};

ExpressionParser::ExpressionParser(float* floatRegisters, Position* positionRegisters)
    : impl_(std::make_unique<Impl>()) {
  impl_->floats = floatRegisters;
  impl_->positions = positionRegisters;
}

ExpressionParser::~ExpressionParser() = default;

std::optional<std::string> ExpressionParser::evaluate(std::string_view text, double* result) {
  Impl& m = *impl_;
  ++m.useCount;
  // A text evaluated before keeps the parser's compiled form: the result is
  // the same as parsing it anew.
  if (PreparedExpression* e = m.find(text)) {
    e->lastUse = m.useCount;
    Impl::loadUsed(*e);
    try {
      const double value = e->parser.Eval();
      if (result != nullptr) *result = value;
    } catch (const mu::ParserError& error) {
      e->ready = false;
      Impl::storeUsed(*e);
      return error.GetMsg();
    }
    Impl::storeUsed(*e);
    return std::nullopt;
  }
  PreparedExpression& e = m.replaceable();
  e.ready = false;
  e.lastUse = m.useCount;
  m.loadAll();
  try {
    e.text.assign(text);
    e.parser.SetExpr(e.text);
    const double value = e.parser.Eval();
    if (result != nullptr) *result = value;
  } catch (const mu::ParserError& error) {
    m.storeAll();
    return error.GetMsg();
  }
  m.storeAll();
  // Learning the floats parses the text once more; a failure there only
  // leaves the text unprepared.
  try {
    e.ready = m.learnUsed(e);
  } catch (const mu::ParserError&) {
    e.ready = false;
  }
  return std::nullopt;
}
