// The operations that read and set a party's own values: its flags word,
// faction, name and texts, map icons, the settings that steer its AI, its
// trait nibbles and the behaviour it is executing. The AI settings are the
// party's default behaviour, object and target point (what the AI returns
// to), its wander leash (the scatter), decision interval, ignore-player
// timer and the treat-as-player switch that gates it, its attraction (the AI
// weight), aggression (attack weight), engaged factor (pursuit weight), the
// cautious switch (how the attack weight applies) and its morale (the
// script ratio). Changes that clients mirror queue their flags, faction or
// name update. A refused party ends an operation true with nothing changed.
#include <algorithm>
#include <cstdint>

#include "base/engine_string.h"
#include "base/math_utils.h"
#include "campaign/campaign_messages.h"
#include "campaign/game.h"
#include "campaign/id_checks.h"
#include "campaign/ops/families.h"
#include "campaign/party.h"
#include "module/id_checks.h"
#include "module/ops/text_operand.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/text_registers.h"
#include "script/validators.h"

namespace {

// The party named by operand k, or nullptr after the id check's message.
Party* attributeParty(const OperationFrame& f, int32_t k) {
  // Operations that change a party pass k = 1 and those that read one pass k = 2, so a handler
  // given the wrong k would check some other operand as a party id.
  const int32_t id = f.i(k);
  return checkPartyId(id) ? gGame->party(id) : nullptr;
}

// A percentage operand clamped to 0..top, as a fraction.
float clampedPercent(int32_t value, int32_t top) { return static_cast<float>(std::clamp(value, 0, top)) / 100.0f; }

// A fraction as the whole percent scripts read back.
int64_t percentOf(float fraction) { return roundToInt(fraction * 100.0f); }

// Caps the engaged factor at 99.99, far above the 1.0 at which attack weight and morale stop.
constexpr int32_t kMaxPursuitPercent = 9999;

// Sets one bit and leaves the rest of the flags word alone. The message is queued even when the
// party was already disabled.
void opDisableParty(OperationFrame& f) {
  if (Party* p = attributeParty(f, 1)) {
    p->flags |= party_flag::kDisabled;
    queuePartyFlagsMessage(*p);
  }
}

void opEnableParty(OperationFrame& f) {
  if (Party* p = attributeParty(f, 1)) {
    p->flags &= ~party_flag::kDisabled;
    queuePartyFlagsMessage(*p);
  }
}

// Operand 2 selects the bits and operand 3 says whether they are set or cleared; bits outside the
// mask keep their value. With flags 0110 and mask 0011, a nonzero operand 3 gives 0111 and a zero
// one gives 0100.
void opPartySetFlags(OperationFrame& f) {
  Party* p = attributeParty(f, 1);
  if (p == nullptr) return;
  // Read through x to keep all 64 bits of the mask. A negative operand wraps, so -1 selects every
  // bit.
  const uint64_t mask = static_cast<uint64_t>(f.x(2));
  if (f.x(3) != 0) {
    p->flags |= mask;
  } else {
    p->flags &= ~mask;
  }
  p->changed = 1;
  queuePartyFlagsMessage(*p);
}

void opPartySetWeightMode(OperationFrame& f) {
  if (Party* p = attributeParty(f, 1)) p->cautious = f.i(2);
}

// The text is read only for an accepted party, and a failed read keeps the old extra text.
void opPartySetExtraText(OperationFrame& f) {
  Party* p = attributeParty(f, 1);
  EngineString text;
  if (p != nullptr && readTextOperand(f, 2, text)) p->setExtraText(text);
}

void opPartySetTraitHigh(OperationFrame& f) {
  if (Party* p = attributeParty(f, 1)) p->setAiTraitHigh(f.i(2));
}

void opPartySetTraitLow(OperationFrame& f) {
  if (Party* p = attributeParty(f, 1)) p->setAiTraitLow(f.i(2));
}

void opPartyGetTerrain(OperationFrame& f) {
  if (const Party* p = attributeParty(f, 2)) f.store(p->terrain);
}

void opPartyGetTemplate(OperationFrame& f) {
  if (const Party* p = attributeParty(f, 2)) f.store(p->templateId);
}

void opPartySetFaction(OperationFrame& f) {
  Party* p = attributeParty(f, 1);
  if (p == nullptr || !checkFactionId(f.i(2))) return;
  p->faction = f.i(2);
  p->changed = 1;
  // The message takes the value from the party, so the new faction must be assigned before this
  // call.
  queuePartyMessage(*p, PartyMessage::kFaction, p->faction);
}

void opPartyGetAttackWeight(OperationFrame& f) {
  // Rounding, not truncating, lets a weight set as 37 read back as 37 although 0.37 has no exact
  // float.
  if (const Party* p = attributeParty(f, 2)) f.store(percentOf(p->aggression));
}

// Out-of-range percentages are clamped, not refused: 250 stores 1.0 and -5 stores 0.0.
void opPartySetAttackWeight(OperationFrame& f) {
  if (Party* p = attributeParty(f, 1)) p->aggression = clampedPercent(f.i(2), 100);
}

void opPartySetAiBehaviour(OperationFrame& f) {
  Party* p = attributeParty(f, 1);
  if (p == nullptr) return;
  // A held party, or one in a map event, is let go first.
  if (p->behaviour == party_behaviour::kArrived || p->behaviour == party_behaviour::kInEncounter) {
    p->behaviour = party_behaviour::kHold;
  }
  p->defaultBehaviour = f.i(2);
  // An interval chosen under the previous default must not carry over to the new one.
  p->decisionInterval = 0.0f;
}

void opPartySetAiObject(OperationFrame& f) {
  Party* p = attributeParty(f, 1);
  if (p == nullptr) return;
  const int32_t object = f.i(2);
  // -1 stands for no object and is tested first, so that it is stored without the id check
  // reporting it. A refused id keeps the previous object.
  if (object == -1 || checkPartyId(object)) p->defaultObject = object;
}

void opPartySetAiTarget(OperationFrame& f) {
  Party* p = attributeParty(f, 1);
  if (p == nullptr || !checkRegisterId(f.i(2))) return;
  const Position& r = gPositionRegisters[f.i(2)];
  // Copies the origin's x and y only; height and rotation are ignored. Being a copy, the target
  // stays put when a script later reuses the register.
  p->defaultTargetPosition = Vector2{r.o.x, r.o.y};
}

void opPartySetScatter(OperationFrame& f) {
  if (Party* p = attributeParty(f, 1)) p->wanderLeash = static_cast<float>(f.x(2));
}

void opPartyIgnorePlayer(OperationFrame& f) {
  // A negative delay counts as 0.
  if (Party* p = attributeParty(f, 1)) p->ignorePlayerTimer.resetWithDelay(static_cast<float>(std::max(f.i(2), 0)));
}

// Unlike the attack weight this is not clamped: 250 stores 2.5 and -50 stores -0.5. The cast comes
// before the division, which would otherwise drop the fraction.
void opPartySetAiWeight(OperationFrame& f) {
  if (Party* p = attributeParty(f, 1)) p->attraction = static_cast<float>(f.x(2)) / 100.0f;
}

void opPartyGetPursuitWeight(OperationFrame& f) {
  if (const Party* p = attributeParty(f, 2)) f.store(percentOf(p->engagedFactor));
}

// 250 stores 2.5, while 12000 is cut to 9999 and stores 99.99.
void opPartySetPursuitWeight(OperationFrame& f) {
  if (Party* p = attributeParty(f, 1)) p->engagedFactor = clampedPercent(f.i(2), kMaxPursuitPercent);
}

void opPartySetTimerGate(OperationFrame& f) {
  if (Party* p = attributeParty(f, 1)) p->treatAsPlayer = f.i(2);
}

void opPartyGetTimerGate(OperationFrame& f) {
  if (const Party* p = attributeParty(f, 2)) f.store(p->treatAsPlayer);
}

// Looks at the behaviour being executed, not the default one, and answers -1 unless it is
// kArrived. Once opPartySetAiBehaviour has turned kArrived into kHold, the answer is therefore -1.
void opPartyGetHeldTarget(OperationFrame& f) {
  if (const Party* p = attributeParty(f, 2)) f.store(p->behaviour == party_behaviour::kArrived ? p->object : -1);
}

void opPartySetName(OperationFrame& f) {
  Party* p = attributeParty(f, 1);
  EngineString text;
  if (p == nullptr || !readTextOperand(f, 2, text)) return;
  // Renamed before queueing, because the message is handed the party and not the text.
  p->rename(text);
  queuePartyMessage(*p, PartyMessage::kName);
}

void opPartyGetScriptRatio(OperationFrame& f) {
  if (const Party* p = attributeParty(f, 2)) f.store(percentOf(p->morale));
}

// Kept as a fraction from 0 to 1. The main party's value is also what opSpawnHeroParty gives to a
// new hero party.
void opPartySetScriptRatio(OperationFrame& f) {
  if (Party* p = attributeParty(f, 1)) p->morale = clampedPercent(f.i(2), 100);
}

void opPartySetIcon(OperationFrame& f) {
  Party* p = attributeParty(f, 1);
  if (p == nullptr || !checkMapIconId(f.i(2))) return;
  // The icon sits in the low byte of the flags word, which is why a flags message announces it. A
  // mask with low bits in opPartySetFlags therefore changes the icon too.
  p->setLowFlagByte(f.i(2));
  queuePartyFlagsMessage(*p);
}

// Stored apart from the flags word, in the field opPartyGetSecondIcon reads; no client message is
// queued here.
void opPartySetExtraIcon(OperationFrame& f) {
  Party* p = attributeParty(f, 1);
  if (p != nullptr && checkMapIconId(f.i(2))) p->setExtraInt(f.i(2));
}

// Only the two ids are checked; the party itself is not changed.
void opPartyAddParticleSystem(OperationFrame& f) {
  if (attributeParty(f, 1) != nullptr) checkParticleSystemId(f.i(2));
}

void opPartyClearParticleSystems(OperationFrame& f) {
  if (Party* p = attributeParty(f, 1)) p->clearAuxList();
}

void opPartyGetIcon(OperationFrame& f) {
  if (const Party* p = attributeParty(f, 2)) f.store(p->lowFlagByte());
}

void opPartySetExtraParams(OperationFrame& f) {
  Party* p = attributeParty(f, 1);
  if (p == nullptr) return;
  // All four fixed-point operands are tested before anything is written, so one negative value
  // leaves every parameter as it was. Operand 2 is not part of this test.
  for (int32_t k = 3; k <= 6; ++k) {
    if (f.x(k) < 0) return;
  }
  // Operands are divided by the multiplier in force at the time of the call: 150 with a multiplier
  // of 100 becomes 1.5.
  const float m = static_cast<float>(gFixedPointMultiplier);
  p->setExtraParams(f.i(2), static_cast<float>(f.x(3)) / m, static_cast<float>(f.x(4)) / m,
                    static_cast<float>(f.x(5)) / m, static_cast<float>(f.x(6)) / m);
}

// Binds opcodes to handlers, whose names can differ: party_set_aggressiveness sets the high trait
// and party_set_courage the low one. A new handler needs a row here, since this table is all that
// the install function passes on.
constexpr OperationRow kPartyAttributeRows[] = {
    {op::disable_party, opDisableParty},
    {op::enable_party, opEnableParty},
    {op::party_set_flags, opPartySetFlags},
    {op::party_set_ai_weight_mode, opPartySetWeightMode},
    {op::party_set_extra_text, opPartySetExtraText},
    {op::party_set_aggressiveness, opPartySetTraitHigh},
    {op::party_set_courage, opPartySetTraitLow},
    {op::party_get_current_terrain, opPartyGetTerrain},
    {op::party_get_template_id, opPartyGetTemplate},
    {op::party_set_faction, opPartySetFaction},
    {op::party_get_attack_weight, opPartyGetAttackWeight},
    {op::party_set_attack_weight, opPartySetAttackWeight},
    {op::party_set_ai_behavior, opPartySetAiBehaviour},
    {op::party_set_ai_object, opPartySetAiObject},
    {op::party_set_ai_target_position, opPartySetAiTarget},
    {op::party_set_ai_scatter, opPartySetScatter},
    {op::party_ignore_player, opPartyIgnorePlayer},
    {op::party_set_ai_weight, opPartySetAiWeight},
    {op::party_get_pursuit_weight, opPartyGetPursuitWeight},
    {op::party_set_pursuit_weight, opPartySetPursuitWeight},
    {op::party_set_timer_gate, opPartySetTimerGate},
    {op::party_get_timer_gate, opPartyGetTimerGate},
    {op::party_get_held_target, opPartyGetHeldTarget},
    {op::party_set_name, opPartySetName},
    {op::party_get_script_ratio, opPartyGetScriptRatio},
    {op::party_set_script_ratio, opPartySetScriptRatio},
    {op::party_set_icon, opPartySetIcon},
    {op::party_set_extra_icon, opPartySetExtraIcon},
    {op::party_add_particle_system, opPartyAddParticleSystem},
    {op::party_clear_particle_systems, opPartyClearParticleSystems},
    {op::party_get_icon, opPartyGetIcon},
    {op::party_set_extra_params, opPartySetExtraParams},
};

}  // namespace

void installPartyAttributeOperations() { installOperationFamily("party attributes", kPartyAttributeRows); }
