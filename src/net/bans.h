// Bans by the player's 24-bit unique id (the low 24 bits of its key).
// Permanent bans live in the ban-list file (gNetHost.banListFile), reread
// every 5 to 15 minutes by the frame step (NetHost::loadBanList); temporary
// bans live in gNetHost and expire. Every ban is also queued for the master
// server (gNetServer.pendingBanKeys).
//
// Ban-list file: lines split at line feeds; a UTF-8 byte-order mark at the
// start of a line is skipped, everything from the first '#' is a comment,
// the rest is trimmed; a blank rest is ignored, any other is read as the
// decimal number its leading digits make (0 when it starts with none, which
// then bans id 0). The first 10 such lines of a read are each named in a
// warning (their first 200 bytes), the rest counted in one warning at the
// end of the read.
//
// A large file never stalls the frame step: a read takes one piece of the
// file (1 MiB) at a time, the first when it starts and one in each frame
// after (NetHost::continueBanListRead), and the ids replace the permanent
// list whole at the end of the file; until then the old list holds. A
// file that fits in one piece is read whole at once.
//
// The operator's file (gNetHost.banListFileFromScript unset) is opened where
// its symbolic links lead; a script's only as its own regular file. A file
// that is there but cannot be read is said once for each file and reason,
// on the console and in the log; a missing one holds no bans.
//
// Keys and names are the client's own: a ban holds against honest clients
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class EngineString;

// The ids of the lines of a ban-list file's text, in file order. Each line
// that does not start with a number is appended to nonNumeric when given.
std::vector<int32_t> parseBanList(std::string_view text, std::vector<std::string_view>* nonNumeric);

// A read of the ban-list file in progress (NetHost::banListRead).
struct BanListRead {
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  // Open while the read goes on.
  std::unique_ptr<std::FILE, FileCloser> file;
  // The bytes of the line that no line feed has ended yet.
  std::string partialLine;
  std::vector<int32_t> ids;
  // The lines so far that do not start with a number.
  int32_t nonNumericLines = 0;
  // The bytes taken from the file so far.
  size_t bytesRead = 0;
  // Ids banned permanently while the read goes on: they join the ids read.
  std::vector<int32_t> bannedMeanwhile;
};

// The bytes a read takes from the file at a time (tests make it small).
inline constexpr size_t kBanListPieceBytes = size_t{1} << 20;
void setBanListPieceBytes(size_t bytes);

// The most one read takes from the file (a module may name a file of many
// GiB, or one without a line feed): past it the read ends with the whole
// lines read so far and one warning. Tests make it small.
inline constexpr size_t kMaxBanListBytes = size_t{16} << 20;
void setMaxBanListBytes(size_t bytes);

// Records a ban of `duration` seconds (temporary) or a permanent one, which
// also appends "<id> # <name> is banned permanently by <banning player's
// name> \n " to the ban-list file (retrying for 0.2 s when it cannot be
// opened; the warning "Could not write to the ban list file %s" when it
// never opens, and once for each file and reason, on the console too, the
// reason it could not be appended to). The text writer ends the line with CR LF; a last line
// without its line feed is ended first, so that the new id never runs on
// from the digits of the old one.
void banPlayer(uint64_t key, int32_t uniqueId, const EngineString& name, bool temporary,
               int32_t banningSlot, float duration);
// A temporary entry of the id not yet expired (clock 0), or a permanent one.
bool isBanned(int32_t uniqueId);
