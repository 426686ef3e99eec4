// Face key texts: faces move between troops, players and string registers
// as the 64-digit text of their FaceKeys, and single fields of such a text
// are read or changed: hair, beard, face texture, hair texture, hair colour,
// age, skin colour and the 42 morph keys a script may edit.
//
// Scripts see the stored field values: hair and beard as their raw 6-bit
// numbers, the colour and age fields as trunc(fraction x 63), morph keys as
// trunc(fraction x 7). A field edit reads the whole text, sets the one field
// and writes the text back in its normal form; a text that is not 64
// hexadecimal digits reads as keys of all zeros.
//
// The agent's face (2749) is built from an agent record, and the mission's
// agent pool stays empty until agents exist: its check refuses every id.
#include <cstdint>

#include "campaign/game.h"
#include "campaign/id_checks.h"
#include "mission/id_checks.h"
#include "module/face.h"
#include "module/ops/text_operand.h"
#include "net/id_checks.h"
#include "net/network_services.h"
#include "net/ops/families.h"
#include "script/opcodes.h"

namespace {

// The morph keys a script may read or set.
constexpr int32_t kScriptMorphKeys = 42;
// Integers up to this size are exact in single precision.
constexpr int32_t kExactFloatLimit = 1 << 24;

// Operand k as a face-key text; false when its text id is refused.
bool keysOperand(const OperationFrame& f, int32_t k, FaceKeys& keys) {
  static EngineString text;
  if (!readTextOperand(f, k, text)) return false;
  keys = FaceKeys{};
  keys.fromText(text.view());
  return true;
}

// A fraction key read back the way the face decodes it (key / scale) and
// scripts see it (x scale, cut toward zero).
int64_t scaledKey(int32_t key, float scale) {
  return static_cast<int64_t>(static_cast<float>(key) / scale * scale);
}

void opPlayerFaceKeys(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  const int32_t id = f.i(2);
  if (checkPlayerId(id)) *r = gNetServer.players[static_cast<size_t>(id)].faceKeys.toText();
}

void opSetPlayerFaceKeys(OperationFrame& f) {
  const int32_t id = f.i(1);
  if (!checkPlayerId(id)) return;
  FaceKeys keys;
  if (keysOperand(f, 2, keys)) gNetServer.players[static_cast<size_t>(id)].faceKeys = keys;
}

void opAgentFaceKeys(OperationFrame& f) {
  if (stringRegisterOperand(f, 1) == nullptr) return;
  checkAgentId(f.i(2));
}

void opTroopFaceKeys(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  const int32_t id = f.i(2);
  if (!checkTroopId(id)) return;
  const Troop& troop = gGame->troops[static_cast<size_t>(id)];
  *r = (f.i(3) != 0 ? troop.faceKeys2 : troop.faceKeys1).toText();
}

void opSetTroopFaceKeys(OperationFrame& f) {
  const int32_t id = f.i(1);
  if (!checkTroopId(id)) return;
  FaceKeys keys;
  if (!keysOperand(f, 2, keys)) return;
  Troop& troop = gGame->troops[static_cast<size_t>(id)];
  (f.i(3) != 0 ? troop.faceKeys2 : troop.faceKeys1) = keys;
}

// Getters: operand 1 is the lvalue, operand 2 the text.
template <int64_t (*Field)(const FaceKeys&)>
void opGetField(OperationFrame& f) {
  FaceKeys keys;
  if (keysOperand(f, 2, keys)) f.store(Field(keys));
}

int64_t hairField(const FaceKeys& k) { return k.hair() + 1; }
int64_t beardField(const FaceKeys& k) { return k.beard() + 1; }
int64_t faceTextureField(const FaceKeys& k) { return k.faceTexture(); }
int64_t hairTextureField(const FaceKeys& k) { return k.hairTexture(); }
int64_t hairColorField(const FaceKeys& k) { return scaledKey(k.hairColorKey(), 63.0f); }
int64_t ageField(const FaceKeys& k) { return scaledKey(k.ageKey(), 63.0f); }
int64_t skinColorField(const FaceKeys& k) { return scaledKey(k.skinColorKey(), 63.0f); }

// Setters: operand 1 is both the text (by its kind tag) and the string
// register that receives the changed text; operand 2 the value.
template <void (*Set)(FaceKeys&, int32_t)>
void opSetField(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  FaceKeys keys;
  if (r == nullptr || !keysOperand(f, 1, keys)) return;
  Set(keys, f.i(2));
  *r = keys.toText();
}

// The stored value minus one, kept to its 6 bits so that no value of the
// script's range overflows on the way.
int32_t belowBy1(int32_t v) { return static_cast<int32_t>((static_cast<int64_t>(v) - 1) & 63); }

void setHair(FaceKeys& k, int32_t v) { k.setHair(belowBy1(v)); }
void setBeard(FaceKeys& k, int32_t v) { k.setBeard(belowBy1(v)); }
void setFaceTexture(FaceKeys& k, int32_t v) { k.setFaceTexture(v); }
void setHairTexture(FaceKeys& k, int32_t v) { k.setHairTexture(v); }
void setHairColor(FaceKeys& k, int32_t v) { k.setHairColor(static_cast<float>(v) / 63.0f); }
void setAge(FaceKeys& k, int32_t v) { k.setAge(static_cast<float>(v) / 63.0f); }
void setSkinColor(FaceKeys& k, int32_t v) { k.setSkinColor(static_cast<float>(v) / 63.0f); }

// An index outside 0..41 stores nothing, silently.
void opGetMorphKey(OperationFrame& f) {
  FaceKeys keys;
  if (!keysOperand(f, 2, keys)) return;
  const int32_t index = f.i(3);
  if (index >= 0 && index < kScriptMorphKeys) f.store(scaledKey(keys.morphKey(index), 7.0f));
}

void opSetMorphKey(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  FaceKeys keys;
  if (r == nullptr || !keysOperand(f, 1, keys)) return;
  const int32_t index = f.i(2);
  if (index < 0 || index >= kScriptMorphKeys) return;
  // Only the value's low 3 bits are kept; a value too large for the
  // setter's integer rounding is reduced to them first.
  int32_t value = f.i(3);
  if (value > kExactFloatLimit || value < -kExactFloatLimit) value &= 7;
  keys.setMorphKey(index, static_cast<float>(value) / 7.0f);
  *r = keys.toText();
}

constexpr OperationRow kFaceKeyTextsRows[] = {
    {op::str_store_player_face_keys, opPlayerFaceKeys},
    {op::player_set_face_keys, opSetPlayerFaceKeys},
    {op::str_store_agent_face_keys, opAgentFaceKeys},
    {op::str_store_troop_face_keys, opTroopFaceKeys},
    {op::troop_set_face_keys, opSetTroopFaceKeys},
    {op::face_keys_get_hair, opGetField<hairField>},
    {op::face_keys_set_hair, opSetField<setHair>},
    {op::face_keys_get_beard, opGetField<beardField>},
    {op::face_keys_set_beard, opSetField<setBeard>},
    {op::face_keys_get_face_texture, opGetField<faceTextureField>},
    {op::face_keys_set_face_texture, opSetField<setFaceTexture>},
    {op::face_keys_get_hair_texture, opGetField<hairTextureField>},
    {op::face_keys_set_hair_texture, opSetField<setHairTexture>},
    {op::face_keys_get_hair_color, opGetField<hairColorField>},
    {op::face_keys_set_hair_color, opSetField<setHairColor>},
    {op::face_keys_get_age, opGetField<ageField>},
    {op::face_keys_set_age, opSetField<setAge>},
    {op::face_keys_get_skin_color, opGetField<skinColorField>},
    {op::face_keys_set_skin_color, opSetField<setSkinColor>},
    {op::face_keys_get_morph_key, opGetMorphKey},
    {op::face_keys_set_morph_key, opSetMorphKey},
};

}  // namespace

void installFaceKeyTextOperations() { installOperationFamily("face key texts", kFaceKeyTextsRows); }
