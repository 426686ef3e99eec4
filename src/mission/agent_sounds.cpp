// Agent sounds. The server plays no sound: it tells every ready player in
// hearing range which sound an agent makes, where, at which pitch and how
// soon the message may lapse.
#include <algorithm>
#include <cstdlib>

#include "base/random.h"
#include "mission/agent.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/mission_players.h"
#include "module/face.h"
#include "module/item_kind.h"
#include "module/skin.h"
#include "scene/scene_object.h"
#include "scene/sound_table.h"
#include "settings/config.h"

namespace {

// The mode picks the message kind and how a sound number is read. In fixed mode the number indexes
// the engine tables gEngineSoundIndex and gEngineSoundRange; in the two agent modes it is itself
// an index into gSounds.
constexpr int32_t kFixedSoundMode = 0;
constexpr int32_t kAgentSoundMode = 1;
constexpr int32_t kFlaggedAgentSoundMode = 2;

constexpr int32_t kKindPlaySound = 20;
constexpr int32_t kKindAgentPlaySound = 21;
constexpr int32_t kKindAgentPlaySoundFlagged = 52;

// Agent sounds carry 30 units.
constexpr float kAgentSoundRangeSquared = 900.0f;
// A module sound heard everywhere.
constexpr uint32_t kHeardEverywhere = 1u << 20;
// A horse kind whose horse never neighs (bit 54 of the item flags).
constexpr uint64_t kSilentHorse = 1ull << 54;
constexpr int32_t kNeighSound = 97;

// Expiry classes: kept until acknowledged; 0.3 s; dropped after one send.
constexpr int32_t kExpiryKept = 0;
constexpr int32_t kExpiryShort = 2;
constexpr int32_t kExpiryOnce = 4;


// 1 + u for a raise, 1 / (1 - u) for a drop, 1.0 within 0.001.
float pitchOf(float u) {
  // Equal raises and drops are reciprocal: 0.15 gives 1.15 and -0.15 gives 1 / 1.15, about 0.87.
  // The result stays positive however large the drop is.
  if (u > 0.001f) return 1.0f + u;
  if (u < -0.001f) return 1.0f / (1.0f - u);
  return 1.0f;
}

bool heardEverywhere(int32_t mode, int32_t s) {
  int32_t moduleSound = s;
  // Only the upper bound is tested before the table read, so s must not be negative;
  // broadcastSound returns before calling here when it is.
  if (mode == kFixedSoundMode) {
    // A fixed sound the module has no sound for is heard by range only.
    moduleSound = s < kEngineSoundCount ? gEngineSoundIndex[static_cast<size_t>(s)] : -1;
  }
  if (moduleSound < 0 || static_cast<size_t>(moduleSound) >= gSounds.size()) return false;
  return (gSounds[static_cast<size_t>(moduleSound)].flags & kHeardEverywhere) != 0;
}

}  // namespace

void Agent::broadcastSound(bool send, int32_t mode, bool useOwnSound, int32_t sound, int32_t ownSound,
                           const Vector3& at, float pitch) const {
  const bool ownPlayerAgent = gMission != nullptr && gMission->playerAgentId == id;
  // s decides for the whole broadcast: a negative s sends nothing to anyone, and its flags settle
  // whether range matters. The number each listener gets is chosen again in the loop.
  const int32_t s = useOwnSound && ownPlayerAgent ? ownSound : sound;
  if (s < 0 || !send) return;
  MissionPlayers* players = missionPlayers();
  if (players == nullptr) return;
  // Both limits apply and slot 0 is never visited: a limit of 64 with 250 slots covers slots 1 to
  // 63.
  const int32_t lastSlot = std::min(iNumPlayersLimit - 1, players->slotCount() - 1);
  if (lastSlot < 1) return;
  float rangeSquared = kAgentSoundRangeSquared;
  if (mode == kFixedSoundMode && sound >= 0 && sound < kEngineSoundCount) {
    const float range = gEngineSoundRange[static_cast<size_t>(sound)];
    rangeSquared = range * range;
  }
  // A quarter of the squared range is half the range: 900 / 4 = 225, which is 15 of the 30 units.
  const float nearSquared = rangeSquared / 4.0f;
  const bool everywhere = heardEverywhere(mode, s);

  // One message record filled once; each listener changes its own fields.
  MissionMessageFields message;
  message.kind = mode == kFixedSoundMode ? kKindPlaySound
                 : mode == kFlaggedAgentSoundMode ? kKindAgentPlaySoundFlagged
                                                  : kKindAgentPlaySound;
  message.audience = MissionAudience::kOneIfReady;
  message.intCount = 4;
  // The integers are agent, sound, own flag and expiry; the last three are filled per listener, so
  // intCount is already 4 here.
  message.ints[0] = id;
  message.floatCount = 4;
  message.floats[0] = at.x;
  message.floats[1] = at.y;
  message.floats[2] = at.z;
  message.floats[3] = pitch;
  const Mission* mission = gMission;
  for (int32_t slot = 1; slot <= lastSlot; ++slot) {
    if (!players->isActive(slot) || !players->isReady(slot)) continue;
    const int32_t listenerAgent = players->agent(slot);
    Vector3 where;
    bool own = false;
    // A living agent hears from its own position, any other player from the view position. A
    // player whose agent has died therefore gets the sound as a bystander, with own left false.
    if (listenerAgent >= 0 && mission != nullptr && mission->isValidAgentId(listenerAgent) &&
        mission->agent(listenerAgent).isAlive()) {
      where = static_cast<Vector3>(mission->agent(listenerAgent).position);
      own = listenerAgent == id;
    } else {
      where = players->viewPosition(slot);
    }
    const Vector3 gap = where.subtract(at);
    const float distanceSquared = gap.x * gap.x + gap.y * gap.y + gap.z * gap.z;
    if (!everywhere && distanceSquared > rangeSquared) continue;
    const int32_t sent = own ? ownSound : sound;
    if (sent < 0) continue;
    int32_t expiry = kExpiryOnce;
    // With a 30 unit range, a listener 10 units off (100 < 225) gets the short expiry and one 20
    // units off (400) gets a single send. The owner gets the short one at any distance, unless the
    // sound is heard everywhere.
    if (everywhere) {
      expiry = kExpiryKept;
    } else if (own || distanceSquared < nearSquared) {
      expiry = kExpiryShort;
    }
    message.slot = slot;
    message.ints[1] = sent;
    message.ints[2] = own ? 1 : 0;
    message.ints[3] = expiry;
    queueMissionMessage(message);
  }
}

float Agent::ownSoundPitch() const {
  // The pitch depends only on id and troop, so an agent keeps one voice pitch for as long as it
  // has both. For id 0 and troop 0: v = 7164, a = 187, b = 406, d is about -0.01 and the pitch
  // about 0.99.
  if (!isHuman() || skin != 0) return 1.0f;
  // The products wrap as unsigned 32-bit arithmetic; the remainders are
  // those of truncating division of the signed result.
  const uint32_t product = static_cast<uint32_t>(id + 29) * 5373u + static_cast<uint32_t>(troop) * 30447u - 148653u;
  const int32_t v = static_cast<int32_t>(product);
  const int32_t a = v % 6977;
  // The first remainder keeps a within 6976 either way, so this signed product cannot overflow. b
  // takes the sign of v, which puts d between about -0.45 and 0.15.
  const int32_t b = (a * 1311) % 871;
  const float d = (static_cast<float>(b) / 871.0f - 0.5f) * 0.3f;
  return pitchOf(d);
}

void Agent::playSound(bool send, int32_t sound, bool flagged) const {
  if (sound == -1 || visual == nullptr) return;
  broadcastSound(send, flagged ? kFlaggedAgentSoundMode : kAgentSoundMode, true, sound, sound,
                 static_cast<Vector3>(visual->frame.o), ownSoundPitch());
}

void Agent::playHitSound(int32_t sound, int32_t ownSound, float pitchSpread) const {
  if (visual == nullptr) return;
  float pitch = 1.0f;
  // The draw is stretched from 0..1 to -1..1 before scaling: 0.75 with a spread of 0.2 gives 0.1,
  // a pitch of 1.1.
  if (pitchSpread > 0.001f) pitch = pitchOf((randomUnitFloat() * 2.0f - 1.0f) * pitchSpread);
  Vector3 at = static_cast<Vector3>(visual->frame.o);
  at.z += eyeHeight() - 0.3f;
  broadcastSound(true, kFixedSoundMode, true, sound, ownSound, at, pitch);
}

void Agent::playVoice(bool send, int32_t voice) const {
  if (voice < 0 || voice >= kVoiceOverrideCount) return;
  const int32_t override = voiceOverrides[static_cast<size_t>(voice)];
  if (isHuman()) {
    int32_t sound = override;
    // An override below -1 means none is set, so the skin's voice is used; -1 silences the voice
    // and 0 or more replaces it.
    if (sound < -1) {
      const std::vector<Skin>& skins = gFace.skins;
      sound = skin >= 0 && static_cast<size_t>(skin) < skins.size() ? skins[static_cast<size_t>(skin)].voices[static_cast<size_t>(voice)]
                                                                      : -1;
    }
    if (sound >= 0) playSound(send, sound, false);
    return;
  }
  const ItemKind* horseKind = horseItem.isValid() ? horseItem.kindRecord() : nullptr;
  if (horseKind != nullptr && (horseKind->flags & kSilentHorse) != 0) return;
  const float pitch = 0.8f + randomUnitFloat() * 0.4f;
  const Vector3 at = aimPoint();
  // The override has the same meaning for a horse: -1 goes on to broadcastSound, which drops a
  // negative sound, and only a value below -1 brings the fixed neigh.
  if (override >= -1) {
    broadcastSound(send, kFlaggedAgentSoundMode, false, override, override, at, pitch);
  } else {
    broadcastSound(send, kFixedSoundMode, false, kNeighSound, kNeighSound, at, pitch);
  }
}
