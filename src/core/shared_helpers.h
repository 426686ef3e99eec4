// Small helpers for the core, the campaign and the network server (the
// savegame file name of a slot is base/paths.h's). The angle wrap
// and the terrain test wait for party movement, the XML text element for the
// status answer.
#pragma once

#include <cstdint>

#include "base/engine_string.h"
#include "base/paths.h"

namespace tinyxml2 {
class XMLNode;
class XMLText;
}  // namespace tinyxml2

// The angle wrapped into 0..2π (2π itself stays 2π).
float wrapAngleTwoPi(float angle);
// Whether a party that is not a ship may stand on a face of this terrain.
bool isLandTerrainKind(int32_t kind);
// Appends <name>text</name> to parent; returns the text node.
tinyxml2::XMLText* addXmlTextElement(tinyxml2::XMLNode* parent, const EngineString& name, const EngineString& text);
