#include "net/bans.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "base/base_settings.h"
#include "base/clocks.h"
#include "base/engine_string.h"
#include "base/log.h"
#include "base/stream.h"
#include "base/text_utils.h"
#include "net/network_services.h"
#include "platform/file_gate.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "settings/config.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

float clockZeroSeconds() { return static_cast<float>(gGameClocks[kServerClock]) / 100000.0f; }

const EngineString& slotName(int32_t slot) {
  static const EngineString kNone;
  if (slot < 0 || static_cast<size_t>(slot) >= gNetServer.players.size()) return kNone;
  return gNetServer.players[static_cast<size_t>(slot)].name;
}

// The ban list file through the file gate, so that a FIFO or a device of
// its name is refused at once and never holds the main thread. The
// operator's file goes where its symbolic links lead (a list several
// servers share is one); a file a script named is opened as it was
// checked, never through a link at its name. Reads find the name as reads
// do (without regard to case).
std::FILE* openBanListFile(const EngineString& path, const char* mode, int* error = nullptr) {
  platform::GateAccess access = platform::GateAccess::kRead;
  if (!platform::gateAccessOfMode(mode, access)) return nullptr;
  std::string native = access == platform::GateAccess::kRead ? platform::resolvePath(path.view())
                                                              : platform::toNativePath(path.view());
  if (!gNetHost.banListFileFromScript) {
    std::string real = platform::realPath(native);
    if (!real.empty()) native = std::move(real);
  }
  // A file a script named is never appended to through another name of it
  // (a module file every start reads).
  platform::GatedFile file = gNetHost.banListFileFromScript ? platform::openGatedPathForScript(native, access)
                                                            : platform::openGatedPath(native, access);
  std::FILE* stream = platform::streamOfGated(file, mode);
  if (error != nullptr) *error = file.error;
  return stream;
}

// Says, on the console and in the log, that the ban list file cannot be
// read or appended to, with the reason: once for each file, way and reason.
void reportBanListTrouble(bool appending, const EngineString& path, int error) {
  static std::set<std::string> said;
  std::string key = path.str();
  key.append(1, '\0').append(appending ? "a" : "r").append(std::to_string(error));
  if (!said.insert(std::move(key)).second) return;
  std::string reason = platform::systemErrorText(error);
  if (error == platform::kHasOtherNames) {
    reason = platform::gateRuleText(error, "", 0);
  } else if (gNetHost.banListFileFromScript) {
    reason += " (a ban list file that a module script names is opened only as a regular file, never through a "
              "symbolic link)";
  } else if (error == ELOOP) {
    reason = "it is a symbolic link that leads to no file";
  }
  if (appending) {
    logWarningOnConsole("Could not append to the ban list file %s: %s; a permanent ban holds only until the "
                        "list is read again",
                        path.c_str(), reason.c_str());
  } else {
    logWarningOnConsole("Could not read the ban list file %s: %s; the bans in it are not enforced until it can "
                        "be read",
                        path.c_str(), reason.c_str());
  }
}

// True when the file's last line holds more than blanks and has no line
// feed yet (a file edited by hand often ends so): a line appended to it
// would run on, and its id would join the last one's digits.
bool lastLineUnfinished(const EngineString& path) {
  FILE* file = openBanListFile(path, "rb");
  if (file == nullptr) return false;
  char tail[256];
  size_t count = 0;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    const long from = size > static_cast<long>(sizeof tail) ? size - static_cast<long>(sizeof tail) : 0;
    if (size > 0 && std::fseek(file, from, SEEK_SET) == 0) count = std::fread(tail, 1, sizeof tail, file);
  }
  std::fclose(file);
  while (count > 0 && (tail[count - 1] == ' ' || tail[count - 1] == '\t')) --count;
  return count > 0 && tail[count - 1] != '\n';
}

// Appends the permanent ban's line (after a line feed that ends an
// unfinished last line); false when the file never opened within 0.2 s.
bool appendBanLine(int32_t uniqueId, const EngineString& comment) {
  TextWriter writer;
  const bool unfinished = lastLineUnfinished(gNetHost.banListFile);
  int error = 0;
  for (int32_t attempt = 0; attempt < 200; ++attempt) {
    if (writer.adopt(openBanListFile(gNetHost.banListFile, "a", &error), gNetHost.banListFile)) {
      if (unfinished) writer.writeCString("\n");
      writer.writeInt32(uniqueId);
      writer.writeCString("#");
      writer.writeString(comment);
      writer.writeCString("\n");
      writer.close();
      return true;
    }
    // A link or what is not a regular file stays so: no use waiting.
    if (error == platform::kNotRegularFile || error == ELOOP || error == platform::kHasOtherNames) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  reportBanListTrouble(true, gNetHost.banListFile, error);
  return false;
}

// What one line of the file holds.
enum class BanLine { kBlank, kId, kNotANumber };

// Reads one line (without its line feed): its id, or the trimmed text that
// does not start with a number (which bans the id 0).
BanLine parseBanLine(std::string_view line, int32_t& id, std::string_view& text) {
  if (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
  line = line.substr(0, line.find('#'));
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
  if (line.empty()) return BanLine::kBlank;
  // The leading digits as a base-10 number (an optional sign first), in
  // 64 bits and then cut to 32 as the id field is.
  size_t i = 0;
  bool negative = false;
  if (line[0] == '+' || line[0] == '-') {
    negative = line[0] == '-';
    i = 1;
  }
  const size_t digitsStart = i;
  uint64_t value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    if (value < (uint64_t{1} << 40)) value = value * 10 + static_cast<uint64_t>(line[i] - '0');
  }
  if (i == digitsStart) {
    id = 0;
    text = line;
    return BanLine::kNotANumber;
  }
  const int64_t signedValue = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
  id = static_cast<int32_t>(static_cast<uint32_t>(signedValue));
  return BanLine::kId;
}

// The lines of a read named in a warning each; the bytes of each line shown.
constexpr int32_t kNamedNonNumericLines = 10;
constexpr int kShownLineBytes = 200;

size_t gBanListPieceBytes = kBanListPieceBytes;
size_t gMaxBanListBytes = kMaxBanListBytes;

// Adds one whole line of the file to the read.
void readBanLine(BanListRead& read, std::string_view line) {
  int32_t id = 0;
  std::string_view text;
  const BanLine kind = parseBanLine(line, id, text);
  if (kind == BanLine::kBlank) return;
  read.ids.push_back(id);
  if (kind == BanLine::kId || ++read.nonNumericLines > kNamedNonNumericLines) return;
  logWarning("The ban list line \"%.*s\" does not start with a number and bans the id 0",
             std::min(static_cast<int>(text.size()), kShownLineBytes), text.data());
}

}  // namespace

void setBanListPieceBytes(size_t bytes) { gBanListPieceBytes = bytes == 0 ? kBanListPieceBytes : bytes; }

void setMaxBanListBytes(size_t bytes) { gMaxBanListBytes = bytes == 0 ? kMaxBanListBytes : bytes; }

std::vector<int32_t> parseBanList(std::string_view text, std::vector<std::string_view>* nonNumeric) {
  std::vector<int32_t> ids;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    int32_t id = 0;
    std::string_view shown;
    const BanLine kind = parseBanLine(line, id, shown);
    if (kind == BanLine::kBlank) continue;
    if (kind == BanLine::kNotANumber && nonNumeric != nullptr) nonNumeric->push_back(shown);
    ids.push_back(id);
  }
  return ids;
}

void NetHost::loadBanList() {
  // A read in progress goes on: it reads the file to its end, lines
  // appended meanwhile too, and each read names its own ten lines.
  if (banListReading()) return continueBanListRead();
  // The next reload comes 300 to 900 s from now whether or not the file can
  // be read: a server without a ban list does not look for it every frame.
  banListReloadTime = clockZeroSeconds() + 300.0f +
                      600.0f * static_cast<float>(platform::cRand() % 15817) / 15817.0f;
  int error = 0;
  FILE* file = openBanListFile(banListFile, "rb", &error);
  if (file == nullptr) {
    // A missing file holds no bans; any other cause is said.
    if (error != ENOENT) reportBanListTrouble(false, banListFile, error);
    return;
  }
  banListRead.file.reset(file);
  continueBanListRead();
}

void NetHost::continueBanListRead() {
  BanListRead& read = banListRead;
  if (read.file == nullptr) return;
  std::string& line = read.partialLine;
  const size_t kept = line.size();
  // Never past the bound of one read: one byte more tells a longer file.
  const size_t piece = std::min(gBanListPieceBytes, gMaxBanListBytes + 1 - read.bytesRead);
  line.resize(kept + piece);
  const size_t got = std::fread(line.data() + kept, 1, piece, read.file.get());
  line.resize(kept + got);
  read.bytesRead += got;
  const bool tooLarge = read.bytesRead > gMaxBanListBytes;
  // The whole lines of the piece; the unended rest waits for the next one.
  std::string_view rest(line);
  size_t from = kept;
  for (size_t end = rest.find('\n', from); end != std::string_view::npos;
       end = rest.find('\n', from)) {
    readBanLine(read, rest.substr(0, end));
    rest.remove_prefix(end + 1);
    from = 0;
  }
  line.erase(0, line.size() - rest.size());
  if (got == piece && !tooLarge) return;

  // The end of the file: the last line, then the list in whole. A file past
  // the bound ends at its last whole line read.
  if (tooLarge) {
    logWarningOnConsole("The ban list file %s is larger than %zu bytes: only its first %zu bytes are read",
                        banListFile.c_str(), gMaxBanListBytes, gMaxBanListBytes);
  } else {
    readBanLine(read, line);
  }
  if (read.nonNumericLines > kNamedNonNumericLines) {
    logWarning("%d more lines of the ban list do not start with a number and ban the id 0",
               read.nonNumericLines - kNamedNonNumericLines);
  }
  for (int32_t id : read.bannedMeanwhile) {
    if (std::find(read.ids.begin(), read.ids.end(), id) == read.ids.end()) read.ids.push_back(id);
  }
  permanentBanIds = std::move(read.ids);
  banListRead = BanListRead();
}

void banPlayer(uint64_t key, int32_t uniqueId, const EngineString& name, bool temporary,
               int32_t banningSlot, float duration) {
  {
    std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
    gNetServer.pendingBanKeys.push_back(key);
    gNetServer.pendingBanTemporary.push_back(temporary ? 1 : 0);
  }
  wakeAnnounceThread();
  const char separator = cLogSeparatorChar;
  if (temporary) {
    if (bLogBans) {
      if (bAdvancedLogFormat) {
        logInfo("ban%c%s%c%d%c%f", separator, name.c_str(), separator, uniqueId, separator,
                static_cast<double>(duration));
      } else {
        logInfo("%s is banned temporarily.", name.c_str());
      }
    }
    gNetHost.temporaryBanIds.push_back(uniqueId);
    gNetHost.temporaryBanExpiry.push_back(clockZeroSeconds() + duration);
    return;
  }
  const EngineString& banner = slotName(banningSlot);
  EngineString comment;
  comment.appendFormat("%s is banned permanently by %s", name.c_str(), banner.c_str());
  if (bLogBans) {
    if (bAdvancedLogFormat) {
      logInfo("ban%c%s%c%d%cpermanent%c%s", separator, name.c_str(), separator, uniqueId,
              separator, separator, banner.c_str());
    } else {
      logInfo("%s", comment.c_str());
    }
  }
  gNetHost.loadBanList();
  gNetHost.permanentBanIds.push_back(uniqueId);
  // A read that goes on would put its list in place without the id when
  // the line below cannot be written.
  if (gNetHost.banListReading()) gNetHost.banListRead.bannedMeanwhile.push_back(uniqueId);
  if (!appendBanLine(uniqueId, comment)) {
    logWarning("Could not write to the ban list file %s", gNetHost.banListFile.c_str());
  }
}

bool isBanned(int32_t uniqueId) {
  const float now = clockZeroSeconds();
  for (size_t i = 0; i < gNetHost.temporaryBanIds.size(); ++i) {
    if (gNetHost.temporaryBanIds[i] == uniqueId && gNetHost.temporaryBanExpiry[i] > now) return true;
  }
  for (int32_t id : gNetHost.permanentBanIds) {
    if (id == uniqueId) return true;
  }
  return false;
}
