// The join handshake: a connecting slot's join request (client message kind
// 17) is checked and either refused (ServerMessage::joinRefused with a
// reason code) or accepted (the slot becomes connected and gets
// ServerMessage::joinAccepted); the mission-loaded report (kind 0) then
// makes the player ready and sends it the join state.
//
// Refusal codes, checked in this order: 14 the protocol widths differ; 12
// not a campaign client (after the announcement "ui_server_for_yot2_campaign"
// as a script event string); 11 banned, a name of 50 bytes or more, or one
// with other characters than letters, digits and _ - * [ ] ~; 4 wrong
// password; 7 the name (A-Z lower-cased) is used by a connected player
// without a stored name; 2 or 3 no slot for the access level.
//
// Password guessing: after 5 wrong passwords from one IPv4 address within
// 10 s, that address's requests are refused with code 4 for 10 s without
// comparing.
#pragma once

#include <cstdint>

#include "module/face.h"

class BitStream;

struct JoinRequestFields {
  static constexpr int32_t kTextBuffer = 50;
  // 0x594F5432: "YOT2" read as a big-endian number.
  static constexpr uint64_t kExtensionMagic = 0x594F5432;

  int32_t value = 0;
  uint64_t key = 0;
  char name[kTextBuffer] = {};
  // Set when the name sent did not fit its buffer (50 bytes or more): the
  // name rule refuses it with code 11.
  bool nameTooLong = false;
  char password[kTextBuffer] = {};
  int32_t skin = 0;
  int32_t banner = -1;
  FaceKeys faceKeys;
  int32_t optionA = 0;
  uint8_t optionB = 0;
  // 0 without the extension magic.
  int32_t extensionVersion = 0;
  // factionBits, troopBits, itemKindBits, scenePropBits, soundBits; read
  // only from version 61.
  int32_t widths[5] = {0, 0, 0, 0, 0};
  bool hasWidths = false;
  bool campaignClient = false;
};

struct MissionLoadedFields {
  uint64_t sceneChecksum = 0;
  uint64_t sceneObjectChecksum = 0;
  int32_t seed = 0;
  int32_t missionTemplate = 0;
  int32_t factions[2] = {0, 0};
};

// A 16-bit length and that many bytes, copied and NUL-ended when shorter
// than the buffer. A longer text leaves the buffer as it was and its bytes
// are passed over (at most those present), so that the next field is read
// from its place. False when nothing was copied.
bool readClientText(BitStream& packet, char* buffer, int32_t size);
// The request's fields in wire order. Without the magic an 11-bit byte count
// and at most the bytes present are skipped.
void readJoinRequest(BitStream& packet, JoinRequestFields& out);
void readMissionLoaded(BitStream& packet, MissionLoadedFields& out);

// Letters, digits and _ - * [ ] ~ only.
bool isValidName(const char* name);

// Checks and answers a join request of the slot (any state); now is
// application time.
void handleJoinRequest(int32_t slot, const JoinRequestFields& fields, double now);
// The player becomes ready, gets the join state, every ready player hears of
// it and the simple triggers of event -15 run with trigger parameter 1 the
// slot.
void handleMissionLoaded(int32_t slot, const MissionLoadedFields& fields);
// Queues the join state on the slot's player (see join_state.cpp).
void sendJoinState(int32_t slot);
