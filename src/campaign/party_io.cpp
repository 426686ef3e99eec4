// The party record in savegames (write, read mode 1) and in parties.txt
// (read mode 0).
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "base/byte_stream.h"
#include "base/stream.h"
#include "campaign/game.h"
#include "campaign/party.h"
#include "module/module_files.h"
#include "module/nested_count.h"

namespace {

// True when count items of bytesPerItem bytes fit in what is left of the
// reader's buffer. Savegames are read whole into memory, so the buffer
// bounds every count before anything is allocated for it.
int64_t binaryBytesLeft(const Stream& in) {
  const EngineString& data = in.buffer();
  return static_cast<int64_t>(data.length()) - static_cast<int64_t>(data.readPos());
}
int64_t binaryBytesLeft(const ByteReader& in) { return in.bytesLeft(); }

template <class In>
bool fitsInBinary(const In& in, int64_t count, int64_t bytesPerItem) {
  if (count < 0) return false;
  return count * bytesPerItem <= binaryBytesLeft(in);
}

// A count read in the given mode and checked against the rest of the file:
// in parties.txt a bad count is fatal (naming the file); in a savegame it
// gives -1.
template <class In>
int32_t readCount(In& in, int32_t mode, int32_t tokensPerItem, int32_t bytesPerItem) {
  if constexpr (std::is_same_v<In, Stream>) {
    if (mode == kPartyReadModuleFile) return readNestedCount(in, tokensPerItem);
  }
  uint32_t n = 0;
  in.readUInt32(n);
  if (!in.isOk() || n > static_cast<uint32_t>(INT32_MAX) || !fitsInBinary(in, n, bytesPerItem)) return -1;
  return static_cast<int32_t>(n);
}

// The next `bytes` bytes of a savegame record: a reader of their own for a
// ByteReader, whose bound checks fold away for a fixed size; the stream
// itself for a Stream.
template <class In>
decltype(auto) fixedRun(In& in, uint32_t bytes) {
  if constexpr (std::is_same_v<In, ByteReader>) {
    return in.split(bytes);
  } else {
    static_cast<void>(bytes);
    return (in);
  }
}

template <class In>
void readIntList(In& in, std::vector<int32_t>& out, int32_t n) {
  // Most lists are empty: no fill call for them.
  if (n == 0) {
    out.clear();
    return;
  }
  out.assign(static_cast<size_t>(n), 0);
  for (int32_t& v : out) in.readInt32(v);
}

template <class Out>
void writeIntList(Out& out, const std::vector<int32_t>& list) {
  out.writeUInt32(static_cast<uint32_t>(list.size()));
  for (int32_t v : list) out.writeInt32(v);
}

}  // namespace

template <class Out>
void Party::writeTo(Out& out) const {
  out.writeString(idString);
  out.writeString(name);
  out.writeUInt64(flags);
  out.writeInt32(templateAux);
  out.writeInt32(templateId);
  out.writeInt32(faction);
  out.writeInt32(static_cast<int32_t>(aiTraits));
  out.writeInt32(defaultBehaviour);
  out.writeInt32(behaviour);
  out.writeInt32(defaultObject);
  out.writeInt32(object);
  out.writeFloat(defaultTargetPosition.x);
  out.writeFloat(defaultTargetPosition.y);
  out.writeFloat(targetPosition.x);
  out.writeFloat(targetPosition.y);
  out.writeFloat(position[0]);
  out.writeFloat(position[1]);
  out.writeFloat(position[2]);
  out.writeInt32(stackCount);
  for (int32_t i = 0; i < stackCount; ++i) {
    const PartyStack& s = stack(i);
    out.writeInt32(s.troop);
    out.writeInt32(s.count);
    out.writeInt32(s.wounded);
    out.writeUInt32(s.flags);
  }
  out.writeFloat(heading);
  out.writeBool(customName != 0);
  out.writeString(extraText);
  out.writeFloat(morale);
  out.writeFloat(0.0f);
  out.writeFloat(0.0f);
  out.writeFloat(wanderLeash);
  out.writeFloat(aggression);
  out.writeFloat(engagedFactor);
  out.writeInt32(reservedInt);
  out.writeFloat(attraction);
  out.writeInt32(cautious);
  out.writeInt64(ignorePlayerTimer.stamp);
  out.writeInt32(extraInt);
  out.writeInt32(extraParamInt);
  for (float v : extraParams) out.writeFloat(v);
  out.writeInt32(treatAsPlayer);
  out.writeInt32(host);
  out.writeBool(joinedEncounter != 0);
  writeIntList(out, attached);
  writeIntList(out, auxList);
  // The note block's own savegame form.
  notes.write(out);
  slots.save(out);
}

template <class In>
bool Party::readFrom(In& in, int32_t mode) {
  in.readString(idString);
  if constexpr (std::is_same_v<In, ByteReader>) {
    // The underscores are looked for in the file's bytes, which are only
    // read, not in the copy just stored.
    const std::string_view text = in.readStringBytes();
    name.assignBytes(text.data(), static_cast<int32_t>(text.size()));
    if (!text.empty() && std::memchr(text.data(), '_', text.size()) != nullptr) underscoresToSpaces(name);
  } else {
    in.readString(name);
    underscoresToSpaces(name);
  }
  {
    auto&& run = fixedRun(in, 8 + 8 * 4 + 7 * 4);
    run.readUInt64(flags);
    run.readInt32(templateAux);
    run.readInt32(templateId);
    run.readInt32(faction);
    int32_t traits = 0;
    run.readInt32(traits);
    aiTraits = static_cast<uint32_t>(traits);
    run.readInt32(defaultBehaviour);
    run.readInt32(behaviour);
    run.readInt32(defaultObject);
    run.readInt32(object);
    run.readFloat(defaultTargetPosition.x);
    run.readFloat(defaultTargetPosition.y);
    run.readFloat(targetPosition.x);
    run.readFloat(targetPosition.y);
    run.readFloat(position[0]);
    run.readFloat(position[1]);
    run.readFloat(position[2]);
  }

  // Stacks: 4 tokens (text) or 16 bytes (savegame) each.
  int32_t n = 0;
  if (mode == kPartyReadModuleFile) {
    // Only a Stream reads parties.txt.
    if constexpr (std::is_same_v<In, Stream>) n = readNestedCount(in, 4);
  } else {
    in.readInt32(n);
    if (!in.isOk() || !fitsInBinary(in, n, 16)) return false;
  }
  setStackCount(n);
  for (int32_t i = 0; i < n; ++i) {
    PartyStack& s = stack(i);
    s = PartyStack{};
    auto&& run = fixedRun(in, 16);
    run.readInt32(s.troop);
    run.readInt32(s.count);
    run.readInt32(s.wounded);
    run.readUInt32(s.flags);
  }
  // Stacks of troops the module does not have are dropped without a word.
  const int32_t troopCount = gGame != nullptr ? gGame->numTroops() : 0;
  for (int32_t i = stackCount - 1; i >= 0; --i) {
    if (stack(i).troop >= 0 && stack(i).troop < troopCount) continue;
    for (int32_t j = i; j + 1 < stackCount; ++j) stack(j) = stack(j + 1);
    stack(stackCount - 1) = PartyStack{};
    setStackCount(stackCount - 1);
  }
  in.readFloat(heading);
  if (mode == kPartyReadModuleFile) {
    attraction = static_cast<float>((flags >> 24) & 15) / 30.0f;
    return true;
  }

  const int32_t version = gLoadedSaveVersion;
  const bool hasCautious = (version >= 900 && version <= 999) || version >= 1020;
  const bool hasExtraParams = version > 1136;
  const bool hasTreatAsPlayer = version > 1160;
  bool flag = false;
  in.readBool(flag);
  customName = flag ? 1 : 0;
  in.readString(extraText);
  // Fixed runs between the version gates.
  {
    auto&& run = fixedRun(in, 8 * 4);
    float dropped = 0.0f;
    run.readFloat(morale);
    run.readFloat(dropped);
    run.readFloat(dropped);
    run.readFloat(wanderLeash);
    run.readFloat(aggression);
    run.readFloat(engagedFactor);
    run.readInt32(reservedInt);
    run.readFloat(attraction);
  }
  if (hasCautious) in.readInt32(cautious);
  {
    auto&& run = fixedRun(in, 8 + 4);
    run.readInt64(ignorePlayerTimer.stamp);
    run.readInt32(extraInt);
  }
  if (hasExtraParams) {
    auto&& run = fixedRun(in, 5 * 4);
    run.readInt32(extraParamInt);
    for (float& v : extraParams) run.readFloat(v);
  }
  if (hasTreatAsPlayer) in.readInt32(treatAsPlayer);
  {
    auto&& run = fixedRun(in, 4 + 1);
    run.readInt32(host);
    run.readBool(flag);
    joinedEncounter = flag ? 1 : 0;
  }
  const int32_t attachedCount = readCount(in, mode, 1, 4);
  if (attachedCount < 0) return false;
  readIntList(in, attached, attachedCount);
  const int32_t auxCount = readCount(in, mode, 1, 4);
  if (auxCount < 0) return false;
  readIntList(in, auxList, auxCount);
  notes.read(in);
  const int32_t slotCount = readCount(in, mode, 1, 8);
  if (slotCount < 0) return false;
  if (slotCount == 0) {
    slots.clear();
  } else if (!slots.resize(slotCount)) {
    return false;
  }
  for (int32_t i = 0; i < slotCount; ++i) {
    int64_t v = 0;
    in.readInt64(v);
    slots.set(i, v);
  }
  return in.isOk();
}

void Party::write(Stream& out) const { writeTo(out); }
void Party::write(ByteWriter& out) const { writeTo(out); }
bool Party::read(Stream& in, int32_t mode) { return readFrom(in, mode); }
bool Party::read(ByteReader& in, int32_t mode) { return readFrom(in, mode); }
