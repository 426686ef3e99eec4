// The sounds.txt reader over arbitrary bytes. The first byte picks the file
// version (its low bit: 2 or 3), the rest is what follows the header.
//
// Properties: the reader either returns or stops with the end-of-file or the
// record count error naming the file; a table it returns has, for every
// sound, as many sample indices as its variant count and, from version 3
// on, as many variant values; each fixed name maps to -1 or to the first
// sound of exactly that name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/stream.h"
#include "fuzz_input.h"
#include "scene/sound_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int32_t version = (data[0] & 1) ? 3 : 2;
  const std::string path = fuzz::writeInput("sounds.txt", fuzz::asText(data + 1, size - 1));
  const std::string eof = "ERROR: Unexpected End of File while reading file: " + path;
  const std::string badCount = "ERROR: Invalid record count ";

  fuzz::FatalErrorsThrow fatalErrorsThrow;
  TextReader reader;
  fuzz::require(reader.open(path.c_str()), "the input file opens");
  try {
    loadSounds(reader, version);
  } catch (const fuzz::FatalErrorThrown&) {
    const std::string& text = gFatalErrorText.str();
    const bool known = text == eof || (text.rfind(badCount, 0) == 0 && text.ends_with(" in file: " + path));
    fuzz::require(known, "a damaged file gives the reader's own error");
    resetSoundTable();
    return 0;
  }
  for (const SoundRecord& sound : gSounds) {
    const auto count = static_cast<size_t>(sound.variantCount);
    fuzz::require(sound.sampleIndices.size() == count, "one sample index per variant");
    fuzz::require(sound.variantValues.size() == (version >= 3 ? count : 0u),
                  "one variant value per variant from version 3 on");
  }
  for (int32_t i = 0; i < kEngineSoundCount; ++i) {
    const int32_t id = gEngineSoundIndex[static_cast<size_t>(i)];
    const std::string_view name = kEngineSoundNames[static_cast<size_t>(i)];
    if (id < 0) {
      for (const SoundRecord& sound : gSounds) fuzz::require(sound.name.view() != name, "a present name maps");
      continue;
    }
    fuzz::require(id < soundCount() && gSounds[static_cast<size_t>(id)].name.view() == name,
                  "a fixed name maps to a sound of that name");
    for (int32_t j = 0; j < id; ++j) {
      fuzz::require(gSounds[static_cast<size_t>(j)].name.view() != name, "the first sound of the name");
    }
  }
  resetSoundTable();
  return 0;
}
