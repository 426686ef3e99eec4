/*
 * Resolves the name a party is shown under and packs small numbers into its flag and trait words.
 * A script or player rename wins over the translation because it sets customName.
 */
#include "campaign/party.h"

#include <algorithm>

#include "base/language_strings.h"
#include "settings/config.h"

Party::~Party() = default;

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
  // The cast keeps v modulo 256, not clamped as the traits are: 300 stores 44, -1 stores 255.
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
