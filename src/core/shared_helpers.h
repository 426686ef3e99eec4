// Small helpers for the core, the campaign and the network server. Only the
// savegame check of the start uses savegameFileName so far; the angle wrap
// and the terrain test wait for party movement, the XML text element for the
// status answer.
#pragma once

#include <cstdint>

#include "base/engine_string.h"

namespace tinyxml2 {
class XMLNode;
class XMLText;
}  // namespace tinyxml2

// The angle wrapped into 0..2π (2π itself stays 2π).
float wrapAngleTwoPi(float angle);
// Whether a party that is not a ship may stand on a face of this terrain.
bool isLandTerrainKind(int32_t kind);
// The full path of the savegame of a slot: "sg%d%d.sav" in the module's
// savegame folder (created on the way).
EngineString savegameFileName(int32_t slot);
// Appends <name>text</name> to parent; returns the text node.
tinyxml2::XMLText* addXmlTextElement(tinyxml2::XMLNode* parent, const EngineString& name, const EngineString& text);
