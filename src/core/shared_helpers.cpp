/*
 * Wraps angles, classifies terrain and builds XML text elements in free functions that share no
 * state.
 */
#include "core/shared_helpers.h"

#include <tinyxml2.h>

#include <cmath>

#include "base/paths.h"

float wrapAngleTwoPi(float angle) {
  constexpr float kTwoPi = 6.2831855f;
  if (angle > kTwoPi) return std::fmod(angle, kTwoPi);
  // -7 becomes 2π - 0.717 = 5.566; a whole negative turn gives 2π, not 0.
  if (angle < 0.0f) return kTwoPi - std::fmod(-angle, kTwoPi);
  return angle;
}

bool isLandTerrainKind(int32_t kind) {
  // Kind 10 has low bits 2 and is land; 7 counts only as the whole value, so 15 is not.
  const int32_t low = kind & 7;
  return (low >= 2 && low <= 6) || kind == 7;
}

tinyxml2::XMLText* addXmlTextElement(tinyxml2::XMLNode* parent, const EngineString& name,
                                     const EngineString& text) {
  tinyxml2::XMLDocument* document = parent->GetDocument();
  tinyxml2::XMLElement* element = document->NewElement(name.c_str());
  parent->InsertEndChild(element);
  tinyxml2::XMLText* node = document->NewText(text.c_str());
  element->InsertEndChild(node);
  return node;
}
