// The sound table: the module's sound samples and sounds as read from
// sounds.txt, and the engine's 130 fixed sound names mapped to module sound
// indices, each with a hearing range. The server never plays a sound; it
// tells clients which sound an event makes and how far it carries.
//
// sounds.txt, after its header (two ignored tokens and the version):
//   sample count n | n times: name, flags (u32)
//   sound count m  | m times: name, flags (u32), variant count k, then k
//                    variants: sample index (i32) and, from version 3 on, a
//                    variant value (u32)
// Counts are bounded by the tokens left in the file ("Invalid record count
// %d in file: %s" when negative, the reader's end-of-file error when too
// large); a file that ends early is the reader's fatal error.
//
// The music track table is always empty on this server.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/engine_string.h"

class Stream;

struct SoundSample {
  uint32_t flags = 0;
  EngineString name;
};

struct SoundRecord {
  EngineString name;
  // Bit 20 is read by agent code.
  uint32_t flags = 0;
  std::vector<int32_t> sampleIndices;
  std::vector<uint32_t> variantValues;
  int32_t variantCount = 0;
};

constexpr int32_t kEngineSoundCount = 130;

// The fixed sound names in index order (snd_click is 0).
extern const std::array<const char*, kEngineSoundCount> kEngineSoundNames;
// The index of a fixed sound name, -1 for a name that is not one.
int32_t engineSoundIndexOf(std::string_view name);

extern std::vector<SoundSample> gSoundSamples;
extern std::vector<SoundRecord> gSounds;
// The module sound index of each fixed sound, -1 when the module has none.
extern std::array<int32_t, kEngineSoundCount> gEngineSoundIndex;
// The hearing range of each fixed sound.
extern std::array<float, kEngineSoundCount> gEngineSoundRange;

// Reads the samples and sounds from a reader placed after the file's header,
// replacing the previous tables, then maps the fixed names. With
// bUseCrossbowAsFirearm set, snd_release_crossbow carries 300.0,
// snd_release_crossbow_far 200.0 and snd_bullet_hit_body 70.0.
void loadSounds(Stream& reader, int32_t version);
// For each fixed name, the first module sound of exactly that name; a name
// the module lacks logs "Unable to map sound %s" and maps to -1.
void mapEngineSounds();
// The index of the first module sound named exactly `name`, -1 when none.
int32_t findSoundId(std::string_view name);
// Empties the tables and restores the default ranges.
void resetSoundTable();

int32_t soundCount();
int32_t musicTrackCount();

// Id checks of sound and track operands; each reports its own script error
// when it refuses.
// Reported only while sound is on; otherwise false without a message.
bool checkSoundId(int32_t id);
// Reported only while sound and music are on; otherwise false silently.
bool checkTrackId(int32_t id);
