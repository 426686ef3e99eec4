// Positions in a ScriptDictionary: nine numbers, origin, forward axis and up
// axis; the side axis is rebuilt when the text is read.
#include <cstdio>
#include <vector>

#include "base/position.h"
#include "settings/script_dictionary.h"

Position ScriptDictionary::getPosition(const EngineString& key, const Position& defaultValue) const {
  const EngineString* value = findValue(key);
  if (value == nullptr) return defaultValue;
  std::vector<EngineString> pieces = value->split(',', true);
  if (pieces.size() != 9) return defaultValue;
  float n[9];
  for (int i = 0; i < 9; ++i) n[i] = pieces[i].toFloat();
  Position p = defaultValue;
  p.o.x = n[0];
  p.o.y = n[1];
  p.o.z = n[2];
  p.rot.f.x = n[3];
  p.rot.f.y = n[4];
  p.rot.f.z = n[5];
  p.rot.u.x = n[6];
  p.rot.u.y = n[7];
  p.rot.u.z = n[8];
  p.rot.orthonormalize();
  return p;
}

bool ScriptDictionary::setPosition(const EngineString& key, const Position& value) {
  char text[512];
  std::snprintf(text, sizeof text, "%f,%f,%f,%f,%f,%f,%f,%f,%f", value.o.x, value.o.y, value.o.z,
                value.rot.f.x, value.rot.f.y, value.rot.f.z, value.rot.u.x, value.rot.u.y,
                value.rot.u.z);
  return setString(key, EngineString(text));
}
