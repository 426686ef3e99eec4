#include "campaign/party.h"

#include <algorithm>

#include "base/language_strings.h"
#include "base/random.h"
#include "settings/config.h"

namespace {

// The reset's draws, in this order: the track spacing, then the escort
// offset's x, y.
template <class Draw>
void drawSpacingAndOffset(Party& p, Draw draw) {
  const float r1 = draw();
  const float r2 = draw();
  p.trackSpacing = 0.5f + 0.7f * (r1 + r2);
  const float ex = 2.0f * draw() - 1.0f;
  const float ey = 2.0f * draw() - 1.0f;
  p.escortOffset = {ex, ey};
}

}  // namespace

Party::Party() {
  stacks.resize(kMinStackArray);
  notes.sharedValue = -1;
  notes.sharedFlag = 0;
  reset();
}

Party::~Party() = default;

// The fields a savegame record does not always carry: the movement state,
// the version-gated fields, the position's fourth component.
void Party::resetUnsavedFields() {
  // In the order of the members, so that neighbouring stores can merge.
  position = {};
  moveDirection = {1.0f, 0.0f};
  radius = 0.15f;
  mapEvent = -1;
  baseSpeed = 0.0f;
  speedMultiplier = 1.0f;
  changed = 1;
  pathTried = 0;
  controlMode = 1;
  decisionInterval = 0.0f;
  steerInterval = 0.0f;
  moveTarget = {0.0f, 0.0f};
  currentFace = -1;
  pathValid = 0;
  pathTargetFace = -1;
  repathNeeded = 0;
  pathCursor = 0;
  pathLength = 0;
  goalKind = 0;
  pathGoalPoint = {0.0f, 0.0f};
  mapEntity = nullptr;
  pathFaces.reset();
  pathPoints.reset();
  pathCapacity = 0;
  cautious = 0;
  treatAsPlayer = 0;
  extraParamInt = 0;
  extraParams = {};
  ownerPlayer = -1;
}

// The reset fields that every savegame record carries.
void Party::resetSavedFields() {
  customName = 0;
  heading = 0.0f;
  reservedInt = 0;
  faction = -1;
  aiTraits = 0;
  morale = 0.7f;
  templateId = 0;
  templateAux = 0;
  extraInt = 0;
  flags = 0;
  stackCount = 0;
  attached.clear();
  host = -1;
  joinedEncounter = 0;
  defaultBehaviour = 0;
  defaultTargetPosition = {0.0f, 0.0f};
  wanderLeash = 10.0f;
  behaviour = 0;
  object = -1;
  aggression = 1.0f;
  engagedFactor = 1.0f;
  slots.clear();
}

void Party::reset() {
  resetUnsavedFields();
  resetSavedFields();
  drawSpacingAndOffset(*this, [] { return randomUnitFloat(); });
}

bool Party::loadSaved(ByteReader& in, int32_t mode) {
  {
    // The same draws as reset's, on one thread at start-up: the generator
    // is read and written back once.
    RandomRun run;
    float draws[4];
    run.fourUnitFloats(draws);
    int next = 0;
    drawSpacingAndOffset(*this, [&draws, &next] { return draws[next++]; });
  }
  // The record's own fields are read straight in; only the others take
  // their reset values first. A refused record gets the reset's values
  // again, so that no half-read values stay in it.
  resetUnsavedFields();
  if (readSaved(in, mode)) return true;
  resetUnsavedFields();
  resetSavedFields();
  return false;
}

const EngineString& Party::displayName() const {
  if (bShowPartyIdsInsteadOfNames) return idString;
  if (customName != 0) return name;
  const EngineString* translated = findLanguageString(idString);
  return translated != nullptr ? *translated : name;
}

void Party::rename(const EngineString& text) {
  name = text;
  customName = 1;
}

void Party::setLowFlagByte(int32_t v) {
  flags = (flags & ~(party_flag::kNumberMask | party_flag::kHighWord)) | static_cast<uint64_t>(static_cast<uint8_t>(v));
}

void Party::setAiTraitLow(int32_t v) {
  aiTraits = (aiTraits & ~0xfu) | static_cast<uint32_t>(std::clamp(v, 0, 15));
}

void Party::setAiTraitHigh(int32_t v) {
  aiTraits = (aiTraits & ~0xf0u) | (static_cast<uint32_t>(std::clamp(v, 0, 15)) << 4);
}

void Party::setExtraParams(int32_t v, float a, float b, float c, float d) {
  extraParamInt = v;
  extraParams = {a, b, c, d};
}
