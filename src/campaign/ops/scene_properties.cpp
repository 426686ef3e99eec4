// Changes to a scene record of the game while the server runs: its flags,
// water level, bounds, outer terrain and the fields of its packed terrain
// code (module/terrain_code.h). Operand 1 is the scene; a refused scene
// changes nothing. Every change drops the scene's cached content checksum,
// so that the next content check computes it from the changed record. Every
// row is true.
#include <cstdint>

#include "base/engine_string.h"
#include "campaign/game.h"
#include "campaign/id_checks.h"
#include "campaign/ops/families.h"
#include "module/scene.h"
#include "module/strings.h"
#include "module/terrain_code.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/text_tokens.h"

namespace {

Scene* propertyScene(const OperationFrame& f) {
  const int32_t id = f.i(1);
  return checkSceneId(id) ? gGame->scene(id) : nullptr;
}

// An integer operand as a fixed-point value: the whole 64-bit operand
// converted to float and divided by the multiplier in single precision.
float sceneFixedPointOperand(const OperationFrame& f, int32_t k) {
  return static_cast<float>(f.x(k)) / static_cast<float>(gFixedPointMultiplier);
}

void opSetSceneFlags(OperationFrame& f) {
  if (Scene* s = propertyScene(f)) {
    s->flags = static_cast<uint32_t>(f.i(2));
    s->dropContentChecksum();
  }
}

void opSetWaterLevel(OperationFrame& f) {
  if (Scene* s = propertyScene(f)) {
    s->waterLevel = sceneFixedPointOperand(f, 2);
    s->dropContentChecksum();
  }
}

void opSetBounds(OperationFrame& f) {
  if (Scene* s = propertyScene(f)) {
    for (int32_t b = 0; b < 4; ++b) s->bounds[static_cast<size_t>(b)] = sceneFixedPointOperand(f, 2 + b);
    s->dropContentChecksum();
  }
}

void opSetOuterTerrain(OperationFrame& f) {
  Scene* s = propertyScene(f);
  if (s == nullptr) return;
  // The text is taken without the id check: an id outside its table gives
  // the lookup's fallback text.
  EngineString text;
  if (!expandTextTokens(text, getTextById(f.i(2), f.tag(2)), false)) return;
  s->outerTerrain = text;
  s->dropContentChecksum();
}

// Parses the scene's code, applies the setter, writes the canonical text.
template <typename Apply>
void changeTerrainCode(OperationFrame& f, Apply apply) {
  Scene* s = propertyScene(f);
  if (s == nullptr) return;
  TerrainCode code = textToUint192(s->terrainCode.view());
  apply(code);
  s->terrainCode = uint192ToText(code);
  s->dropContentChecksum();
}

template <void (*Setter)(TerrainCode&, int32_t)>
void opSetTerrainField(OperationFrame& f) {
  const int32_t v = f.i(2);
  changeTerrainCode(f, [v](TerrainCode& code) { Setter(code, v); });
}

void opSetTerrainSize(OperationFrame& f) {
  const int32_t x = f.i(2);
  const int32_t y = f.i(3);
  changeTerrainCode(f, [x, y](TerrainCode& code) { terrain_code::setSize(code, x, y); });
}

constexpr OperationRow kScenePropertiesRows[] = {
    {op::scene_set_flags, opSetSceneFlags},
    {op::scene_set_water_level, opSetWaterLevel},
    {op::scene_set_bounds, opSetBounds},
    {op::scene_set_outer_terrain, opSetOuterTerrain},
    {op::scene_set_terrain_seed_0, opSetTerrainField<terrain_code::setSeed0>},
    {op::scene_set_terrain_seed_1, opSetTerrainField<terrain_code::setSeed1>},
    {op::scene_set_terrain_seed_2, opSetTerrainField<terrain_code::setSeed2>},
    {op::scene_set_terrain_flag_a, opSetTerrainField<terrain_code::setFlagA>},
    {op::scene_set_terrain_flag_b, opSetTerrainField<terrain_code::setFlagB>},
    {op::scene_set_terrain_field_h, opSetTerrainField<terrain_code::setFieldH>},
    {op::scene_set_terrain_percentage_a, opSetTerrainField<terrain_code::setPercentageA>},
    {op::scene_set_terrain_field_c, opSetTerrainField<terrain_code::setFieldC>},
    {op::scene_set_terrain_field_d, opSetTerrainField<terrain_code::setFieldD>},
    {op::scene_set_terrain_percentage_e, opSetTerrainField<terrain_code::setPercentageE>},
    {op::scene_set_terrain_size, opSetTerrainSize},
    {op::scene_set_terrain_field_f, opSetTerrainField<terrain_code::setFieldF>},
    {op::scene_set_terrain_field_g, opSetTerrainField<terrain_code::setFieldG>},
};

}  // namespace

void installScenePropertyOperations() { installOperationFamily("scene properties", kScenePropertiesRows); }
