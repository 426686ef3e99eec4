/*
 * Loads the profile list from its binary file into gProfileList. readProfilesFile opens the file
 * and hands it to readProfileRecords, which reads the header and calls readProfile for each
 * profile, and that in turn reads the entry lists. The readers follow the file's field order, with
 * version tests around later fields, and a false result travels up to readProfilesFile, which then
 * empties the list.
 */
#include "net/player_profiles.h"

#include <utility>

#include "base/log.h"
#include "base/paths.h"
#include "base/stream.h"

ProfileList gProfileList;

namespace {

// The fewest bytes a profile and an entry take in any version: the name's
// length field and the face keys; the name's length field, three, one and
// four values and four length fields.
constexpr int64_t kSmallestProfileBytes = 4 + 4 * 8;
// That is 52 bytes for an entry and 36 for a profile. Fields of later versions are left out, so
// that old files pass the count test.
constexpr int64_t kSmallestProfileEntryBytes = 4 + 3 * 4 + 4 + 4 * 4 + 4 * 4;

// A count read from the file, or -1 when it is negative or more items of
// itemBytes than the bytes left could hold (the reader is then failed too).
int32_t readBoundedProfileCount(BinaryReader& reader, int64_t itemBytes) {
  // With 100 bytes left and 52 per item, a count of 1 passes and 2 (104 bytes) gives -1. Callers
  // reserve memory by this count, so it must be tested first. The product is 64-bit and cannot
  // overflow.
  int32_t count = 0;
  reader.readInt32(count);
  const EngineString& bytes = reader.buffer();
  const int64_t left = int64_t{bytes.length()} - int64_t{bytes.readPos()};
  if (!reader.isOk() || count < 0 || count * itemBytes > left) return -1;
  return count;
}

bool readProfileEntry(BinaryReader& reader, int32_t version, ProfileEntry& entry) {
  reader.readString(entry.name);
  for (int32_t& v : entry.first) reader.readInt32(v);
  if (version >= 8) {
    uint64_t dropped = 0;
    reader.readUInt64(dropped);
  }
  reader.readInt32(entry.fourth);
  for (EngineString& text : entry.texts) reader.readString(text);
  for (int32_t& v : entry.values) reader.readInt32(v);
  if (version >= 5) {
    for (int32_t& v : entry.pair) reader.readInt32(v);
  }
  // The file holds these two values before the list, although the list came with an earlier
  // version.
  if (version >= 10) {
    for (int32_t& v : entry.last) reader.readInt32(v);
  }
  if (version >= 4) {
    const int32_t k = readBoundedProfileCount(reader, 4);
    if (k < 0) return false;
    entry.list.resize(static_cast<size_t>(k));
    for (int32_t& v : entry.list) reader.readInt32(v);
  }
  return reader.isOk();
}

// With kept null the entries are still parsed one by one, since their strings and lists vary in
// length and the reader must end up behind them.
bool readProfileEntries(BinaryReader& reader, int32_t version, std::vector<ProfileEntry>* kept) {
  const int32_t n = readBoundedProfileCount(reader, kSmallestProfileEntryBytes);
  if (n < 0) return false;
  if (kept != nullptr) kept->reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    ProfileEntry entry;
    if (!readProfileEntry(reader, version, entry)) return false;
    if (kept != nullptr) kept->push_back(std::move(entry));
  }
  return true;
}

bool readProfile(BinaryReader& reader, int32_t version, PlayerProfile& profile) {
  reader.readString(profile.name);
  if (version >= 6) reader.readInt32(profile.skin);
  if (version >= 7) reader.readInt32(profile.banner);
  for (uint64_t& word : profile.faceKeys.words) reader.readUInt64(word);
  if (version >= 2 && !readProfileEntries(reader, version, &profile.entries)) return false;
  if (version >= 3) {
    reader.readInt32(profile.valueA);
    if (!readProfileEntries(reader, version, nullptr)) return false;
  }
  if (version >= 9) {
    int32_t dropped = 0;
    reader.readInt32(profile.valueB);
    reader.readInt32(profile.valueC);
    reader.readInt32(dropped);
    reader.readInt32(profile.valueD);
    reader.readInt32(dropped);
    reader.readInt32(profile.valueE);
    reader.readInt32(profile.valueF);
    reader.readInt32(profile.valueG);
  }
  return reader.isOk();
}

// The profiles of an opened file; false when the file is damaged.
bool readProfileRecords(BinaryReader& reader, ProfileList& list) {
  int32_t version = 0;
  reader.readInt32(version);
  if (!reader.isOk()) return false;
  // A newer file counts as undamaged: the list stays empty and no warning is logged.
  if (version > kNewestProfilesVersion) return true;
  reader.readInt32(list.currentIndex);
  const int32_t count = readBoundedProfileCount(reader, kSmallestProfileBytes);
  if (count < 0) return false;
  list.profiles.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    PlayerProfile profile;
    if (!readProfile(reader, version, profile)) return false;
    list.profiles.push_back(std::move(profile));
  }
  return true;
}

}  // namespace

void readProfilesFile(const EngineString& path, ProfileList& list) {
  list.profiles.clear();
  BinaryReader reader;
  // A file that does not open skips the reading and the warning.
  if (reader.open(path) && !readProfileRecords(reader, list)) {
    // Profiles read before the damage are dropped too.
    list.profiles.clear();
    logWarning("Invalid profiles file %s", path.c_str());
  }
  // The index may still be one from an earlier read when this file gave none; with no profiles the
  // test catches every value.
  if (list.currentIndex < 0 || list.currentIndex >= list.count()) {
    list.currentIndex = list.profiles.empty() ? -1 : 0;
  }
}

void readProfiles() { readProfilesFile(makeAppDataPath("profiles.dat"), gProfileList); }
