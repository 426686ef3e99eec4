// The party readers over arbitrary bytes. The first byte picks the reader:
// - even: parties.txt (after its header) through Game::loadParties, in a
//   game of three troops. Property: the load either returns or stops with an
//   error naming the file (the end of the file, a bad count, a damaged pool
//   frame); loaded parties hold only stacks of the game's troops, never more
//   stacks than the file has bytes, and their stack array is max(count, 32)
//   long.
// - odd: one savegame party record (Party::read, mode 1) of the version in
//   the next two bytes. Property: the record is refused (false) or read;
//   a record read and written reads back (as the newest version) and
//   writes the same bytes again. The in-place reader of the savegame's
//   party pool (Party::loadSaved) refuses the same records, and reads the
//   others to the same bytes and the same record.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/byte_stream.h"
#include "base/paths.h"
#include "base/stream.h"
#include "campaign/game.h"
#include "fuzz_input.h"

namespace {

bool knownError(const std::string& text, const std::string& path) {
  const std::string tail = "in file: " + path;
  return text == "ERROR: Unexpected End of File while reading file: " + path ||
         (text.rfind("ERROR: Invalid record count ", 0) == 0 && text.ends_with(" " + tail)) ||
         text == "ERROR: Invalid party records " + tail;
}

void partiesFile(const uint8_t* data, size_t size) {
  const std::string folder = fuzz::tempFolder().string() + "/module/";
  gModulePath.assignStdString(folder);
  const std::string path = folder + "parties.txt";
  fuzz::writeInput("module/parties.txt", "partiesfile version 1\n" + std::string(fuzz::asText(data, size)));
  Game game;
  game.troops.resize(3);
  gGame = &game;
  fuzz::FatalErrorsThrow fatalErrorsThrow;
  try {
    game.loadParties();
  } catch (const fuzz::FatalErrorThrown&) {
    gGame = nullptr;
    fuzz::require(knownError(gFatalErrorText.str(), path), "a damaged file gives an error naming it");
    return;
  }
  gGame = nullptr;
  for (int32_t id = game.parties.firstUsedId(); id < game.parties.nextNewId(); game.parties.nextUsedId(id)) {
    const Party& p = *game.party(id);
    fuzz::require(static_cast<size_t>(p.stackCount) <= size, "no more stacks than bytes");
    fuzz::require(p.stacks.size() == static_cast<size_t>(std::max(p.stackCount.get(), 32)), "stack array length");
    for (int32_t i = 0; i < p.stackCount; ++i) {
      fuzz::require(p.stack(i).troop >= 0 && p.stack(i).troop < 3, "only stacks of known troops");
    }
  }
}

std::string writtenRecord(const Party& p) {
  BinaryWriter w;
  p.write(w);
  return std::string(w.buffer().data(), static_cast<size_t>(w.buffer().length()));
}

void savegameRecord(const uint8_t* data, size_t size) {
  if (size < 2) return;
  gLoadedSaveVersion = 900 + (data[0] | (data[1] << 8)) % 400;
  Game game;
  game.troops.resize(3);
  gGame = &game;
  const std::string path = fuzz::writeInput("party.bin", fuzz::asText(data + 2, size - 2));
  BinaryReader reader;
  fuzz::require(reader.open(path.c_str()), "the input file opens");
  Party first;
  const bool read = first.read(reader, kPartyReadSavegame);
  const std::string_view bytes = fuzz::asText(data + 2, size - 2);
  ByteReader in(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  Party inPlace;
  fuzz::require(inPlace.loadSaved(in, kPartyReadSavegame) == read, "the in-place reader refuses the same records");
  if (read) {
    fuzz::require(in.pos() == reader.buffer().readPos(), "the in-place reader reads the same bytes");
    fuzz::require(writtenRecord(inPlace) == writtenRecord(first), "the in-place reader reads the same record");
  }
  if (read) {
    const std::string once = writtenRecord(first);
    // The writer writes every field; a version that reads them all reads
    // it back.
    gLoadedSaveVersion = 1200;
    const std::string again = fuzz::writeInput("party2.bin", once);
    BinaryReader second;
    fuzz::require(second.open(again.c_str()), "the written record opens");
    Party copy;
    fuzz::require(copy.read(second, kPartyReadSavegame), "a written record reads back");
    fuzz::require(writtenRecord(copy) == once, "a record read back writes the same bytes");
  }
  gGame = nullptr;
  gLoadedSaveVersion = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    partiesFile(data + 1, size - 1);
  } else {
    savegameRecord(data + 1, size - 1);
  }
  return 0;
}
