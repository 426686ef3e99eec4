#include "base/logger.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>

#include "base/base_settings.h"
#include "base/log.h"

#include "platform/clock.h"
#include "platform/crash_io.h"
#include "platform/file_gate.h"
#include "platform/files.h"
#include "platform/init_order.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/script_memory.h"
#include "platform/system.h"

// The loggers outlive every other static object: they are constructed first
// and destroyed last, so code that logs from a destructor still finds them.
Logger gLog TOLVARK_INIT_ORDER(kInitLog);
Logger gServerLog TOLVARK_INIT_ORDER(kInitLog);

namespace {

// The engine log's last line, written as it is closed (and archived).
constexpr char kClosingLogLine[] = "Closing log file...";

std::atomic<LocalTimeSource> gTimeSource{nullptr};
// The UTC offset the last reading of the local time found, for the crash
// path (which cannot consult the time zone).
std::atomic<int64_t> gUtcOffsetSeconds{0};

// The local time of a moment (seconds since 1970).
LocalTime localTimeOf(time_t moment) {
  tm parts{};
  localtime_r(&moment, &parts);
  gUtcOffsetSeconds.store(parts.tm_gmtoff, std::memory_order_relaxed);
  LocalTime t;
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  t.second = parts.tm_sec;
  return t;
}

LocalTime systemLocalTime() { return localTimeOf(std::time(nullptr)); }

// Locks m unless the calling thread already holds it (recorded in owner).
// With patient off (the crash path) it gives up after about two seconds
// rather than wait for a thread that may never let go; the result says
// whether the caller must unlock.
bool lockTracked(std::mutex& m, std::atomic<int32_t>& owner, bool patient) {
  int32_t me = currentThreadId();
  if (owner.load(std::memory_order_relaxed) == me) return false;
  if (patient) {
    m.lock();
  } else {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!m.try_lock()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  owner.store(me, std::memory_order_relaxed);
  return true;
}

void unlockTracked(std::mutex& m, std::atomic<int32_t>& owner) {
  owner.store(0, std::memory_order_relaxed);
  m.unlock();
}

// The hand-over queue of the Lua log callback. Built on first use and never
// destroyed, so that logging during static destruction stays safe.
struct CallbackQueue {
  std::mutex lock;
  std::vector<std::string> messages;  // guarded by lock, as the two below
  size_t bytes = 0;
  int64_t dropped = 0;
  std::atomic<LogWriteCallback> callback{nullptr};
  std::atomic<LogWriteWanted> wanted{nullptr};
};

CallbackQueue& callbackQueue() {
  static CallbackQueue* queue = new CallbackQueue;
  return *queue;
}

thread_local bool tInLogCallback = false;

void queueForCallback(std::string_view text) {
  CallbackQueue& q = callbackQueue();
  if (!q.callback.load(std::memory_order_acquire) || tInLogCallback) return;
  if (LogWriteWanted wanted = q.wanted.load(std::memory_order_acquire); wanted != nullptr && !wanted()) return;
  const size_t cost = text.size() + kLogCallbackQueueEntryBytes;
  std::lock_guard<std::mutex> guard(q.lock);
  if (q.messages.size() >= static_cast<size_t>(kLogCallbackQueueLines) || cost > kLogCallbackQueueBytes - q.bytes) {
    ++q.dropped;
    return;
  }
  q.messages.emplace_back(text);
  q.bytes += cost;
}

}  // namespace

void setLocalTimeSource(LocalTimeSource source) { gTimeSource.store(source); }

LocalTime localTimeNow() {
  LocalTimeSource s = gTimeSource.load(std::memory_order_relaxed);
  return s ? s() : systemLocalTime();
}

LogArchiveTime logArchiveTime(const LocalTime& time) {
  LogArchiveTime stamp;
  stamp.second = time.second;
  stamp.minute = time.minute;
  stamp.hour = time.hour;
  stamp.day = time.day;
  stamp.month = time.month;
  stamp.year = time.year;
  return stamp;
}

int formatLogPrefix(char* out, const LocalTime& t, bool advanced) {
  // Built by hand: the crash path formats its prefixes here too.
  platform::FixedText prefix(out, 16);
  auto twoDigits = [&prefix](int32_t value) {
    value %= 100;
    if (value < 0) value = -value;
    prefix.addDecimal(value, 2);
  };
  if (advanced) prefix.add('[');
  twoDigits(t.hour);
  prefix.add(':');
  twoDigits(t.minute);
  prefix.add(':');
  twoDigits(t.second);
  prefix.add(advanced ? "] " : " - ");
  return static_cast<int>(prefix.size());
}

int32_t currentThreadId() { return platform::currentThreadId(); }

void setLogWriteCallback(LogWriteCallback callback, LogWriteWanted wanted) {
  CallbackQueue& q = callbackQueue();
  q.wanted.store(wanted, std::memory_order_release);
  q.callback.store(callback, std::memory_order_release);
  if (!callback) {
    std::lock_guard<std::mutex> guard(q.lock);
    std::vector<std::string>().swap(q.messages);
    q.bytes = 0;
    q.dropped = 0;
  }
}

void deliverPendingLogWrites() {
  CallbackQueue& q = callbackQueue();
  if (LogWriteWanted wanted = q.wanted.load(std::memory_order_acquire)) wanted();
  std::vector<std::string> batch;
  int64_t dropped = 0;
  {
    std::lock_guard<std::mutex> guard(q.lock);
    batch.swap(q.messages);
    q.bytes = 0;
    dropped = q.dropped;
    q.dropped = 0;
  }
  for (const std::string& message : batch) {
    LogWriteCallback callback = q.callback.load(std::memory_order_acquire);
    if (!callback) break;
    tInLogCallback = true;
    callback(message);
    tInLogCallback = false;
  }
  if (dropped > 0) {
    logInfo(kLogCallbackDroppedLine, static_cast<long long>(dropped), kLogCallbackQueueLines, kLogCallbackQueueBytes);
  }
}

Logger::Logger() = default;

Logger::~Logger() { close(); }

bool Logger::open(const EngineString& path, bool threaded, bool autoFlush, bool dated, bool scriptFolder) {
  close();
  {
    // Writers that are still on their way in see either the old closed
    // state or the new one, never a half-set logger.
    std::lock_guard<std::mutex> writeGuard(writeLock_);
    std::lock_guard<std::mutex> queueGuard(lock_);
    threaded_.store(threaded, std::memory_order_relaxed);
    autoFlush_ = autoFlush;
    dated_ = dated;
    scriptFolder_ = scriptFolder;
    stopRequested_ = false;
    writerDone_ = false;
    crashMode_.store(false);
    writerDetached_ = false;
    pending_.clear();
    heldLines_ = 0;
    heldBytes_ = 0;
    droppedLines_ = 0;
    if (dated) {
      openDay_ = -1;
      basePath_ = path;
      int32_t dot = -1;
      for (int32_t i = path.length() - 1; i >= 0; --i) {
        if (path.data()[i] == '.') {
          dot = i;
          break;
        }
      }
      baseStem_ = dot >= 0 ? path.substring(0, dot) : path;
      rollOver(localTimeNow());
    } else {
      {
        std::lock_guard<std::mutex> pathGuard(pathLock_);
        currentPath_ = path;
      }
      file_ = std::fopen(platform::toNativePath(path.view()).c_str(), "we");
      rememberFile(path);
    }
  }
  if (threaded) {
    writer_ = std::thread([this] { threadMain(); });
  }
  isOpen_.store(true, std::memory_order_release);
  return file_ != nullptr;
}

void Logger::close() {
  if (writer_.joinable()) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopRequested_ = true;
    }
    wakeEvent_.notify_all();
    if (writer_.get_id() == std::this_thread::get_id()) {
      writer_.detach();
    } else {
      writer_.join();
    }
  }
  isOpen_.store(false, std::memory_order_release);
  // Messages that entered the queue after the writer's last turn.
  writePendingDirect();
  bool unlock = lockTracked(writeLock_, writeLockOwner_, !crashMode_.load());
  closeFile();
  if (unlock) unlockTracked(writeLock_, writeLockOwner_);
}

int Logger::openError() const { return openError_.load(std::memory_order_relaxed); }

EngineString Logger::currentPath() const {
  std::lock_guard<std::mutex> guard(pathLock_);
  return currentPath_;
}

void Logger::write(std::string_view text) {
  if (!isOpen_.load(std::memory_order_acquire)) return;
  // The line's copies are the host's, whoever logs: not on the script
  // memory account, never refused (the queues have bounds of their own).
  const UnchargedMemoryScope host;
  // A crash report owns the log: other threads' messages are dropped.
  if (crashMode_.load(std::memory_order_acquire)) return;
  // The start-up sets the format while the writer thread runs: the writer
  // gets it with each message and never reads the setting itself.
  const bool advanced = bAdvancedLogFormat;
  if (threaded_.load(std::memory_order_relaxed) && !crashMode_.load(std::memory_order_relaxed)) {
    const size_t cost = queuedBytes(text);
    bool wasEmpty;
    {
      std::lock_guard<std::mutex> guard(lock_);
      lockOwner_.store(currentThreadId(), std::memory_order_relaxed);
      wasEmpty = pending_.empty();
      if (heldLines_ >= kLogWriterQueueLines || cost > kLogWriterQueueBytes - heldBytes_) {
        // The writer is that far behind: counted, and said once it catches up.
        ++droppedLines_;
      } else {
        pending_.emplace_back();
        pending_.back().text.assignBytes(text.data(), static_cast<int32_t>(text.size()));
        pending_.back().advanced = advanced;
        ++heldLines_;
        heldBytes_ += cost;
      }
      lockOwner_.store(0, std::memory_order_relaxed);
    }
    // The writer sleeps only on an empty queue: one wake-up per refill.
    if (wasEmpty) wakeEvent_.notify_one();
  } else {
    writeDirect(text, advanced);
  }
  queueForCallback(text);
}

void Logger::writeDirect(std::string_view text, bool advanced) {
  bool unlock = lockTracked(writeLock_, writeLockOwner_, !crashMode_.load(std::memory_order_relaxed));
  writeLines(text, advanced);
  if (unlock) unlockTracked(writeLock_, writeLockOwner_);
}

void Logger::writePendingDirect() {
  std::vector<PendingMessage> rest;
  bool unlock = lockTracked(lock_, lockOwner_, !crashMode_.load());
  rest.swap(pending_);
  const int64_t dropped = droppedLines_;
  droppedLines_ = 0;
  heldLines_ = 0;
  heldBytes_ = 0;
  if (unlock) unlockTracked(lock_, lockOwner_);
  if (rest.empty() && dropped == 0) return;
  bool unlockWrite = lockTracked(writeLock_, writeLockOwner_, !crashMode_.load());
  for (const PendingMessage& message : rest) writeLines(message.text.view(), message.advanced);
  writeDroppedLine(dropped);
  if (unlockWrite) unlockTracked(writeLock_, writeLockOwner_);
}

void Logger::writeDroppedLine(int64_t dropped) {
  if (dropped <= 0) return;
  char line[160];
  std::snprintf(line, sizeof(line), kLogWriterDroppedLine, static_cast<long long>(dropped), kLogWriterQueueLines,
                kLogWriterQueueBytes);
  writeLines(line, bAdvancedLogFormat);
}

void Logger::writeLines(std::string_view text, bool advanced) {
  LocalTime now = localTimeNow();
  rollOver(now);
  std::FILE* f = file_;
  if (!f) return;
  char prefix[16];
  size_t prefixLength = static_cast<size_t>(formatLogPrefix(prefix, now, advanced));
  flockfile(f);
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    size_t pieceEnd = end == std::string_view::npos ? text.size() : end;
    fwrite_unlocked(prefix, 1, prefixLength, f);
    fwrite_unlocked(text.data() + start, 1, pieceEnd - start, f);
    fputc_unlocked('\n', f);
    fflush_unlocked(f);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (autoFlush_) fflush_unlocked(f);
  funlockfile(f);
}

void Logger::rollOver(const LocalTime& now) {
  if (!dated_ || now.day == openDay_) return;
  closeFile();
  EngineString dayPath = baseStem_;
  dayPath.appendFormat("_%02d.%02d.%d.txt", now.day, now.month, now.year);
  // The folder may be a script's choice: the day's name is opened through
  // the gate, so a link or a FIFO of that name is refused at once, and in a
  // folder a script chose so is a file that has other names.
  const std::string native = platform::toNativePath(dayPath.view());
  platform::GatedFile day = scriptFolder_ ? platform::openGatedPathForScript(native, platform::GateAccess::kAppend)
                                          : platform::openGatedPath(native, platform::GateAccess::kAppend);
  file_ = platform::streamOfGated(day, "a");
  openError_.store(file_ != nullptr ? 0 : day.error, std::memory_order_relaxed);
  rememberFile(dayPath);
  std::lock_guard<std::mutex> guard(pathLock_);
  currentPath_ = dayPath;
  openDay_ = now.day;
}

void Logger::rememberFile(const EngineString& logicalPath) {
  fd_.store(file_ ? fileno(file_) : -1, std::memory_order_release);
  platform::FixedText logical(logicalPath_, sizeof(logicalPath_));
  platform::FixedText native(nativePath_, sizeof(nativePath_));
  logical.add(logicalPath.view());
  for (char c : logicalPath.view()) native.add(c == '\\' ? '/' : c);
}

void Logger::closeFile() {
  fd_.store(-1, std::memory_order_release);
  if (!file_) return;
  if (writerDetached_) {
    // A writer left behind by a crash may still hold the stream: flush it
    // and leave it to the end of the process.
    std::fflush(file_);
    return;
  }
  std::fclose(file_);
  file_ = nullptr;
}

void Logger::threadMain() {
  platform::setCurrentThreadName("Log Thread");
  writerThreadId_.store(currentThreadId());
  std::vector<PendingMessage> batch;
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    while (pending_.empty() && !stopRequested_) wakeEvent_.wait(guard);
    if (pending_.empty()) break;  // stop requested and everything written
    batch.swap(pending_);
    // Messages dropped so far came after this batch: said after it.
    const int64_t dropped = droppedLines_;
    droppedLines_ = 0;
    writerBusy_.store(true, std::memory_order_release);
    guard.unlock();
    size_t written = 0;
    for (const PendingMessage& message : batch) {
      writeLines(message.text.view(), message.advanced);
      written += queuedBytes(message.text.view());
    }
    writeDroppedLine(dropped);
    writerBusy_.store(false, std::memory_order_release);
    const auto lines = static_cast<int32_t>(batch.size());
    batch.clear();
    guard.lock();
    // The batch is written: its room is the callers' again (a close from
    // this very thread may have counted it out already).
    heldLines_ = heldLines_ > lines ? heldLines_ - lines : 0;
    heldBytes_ = heldBytes_ > written ? heldBytes_ - written : 0;
  }
  stopRequested_ = false;
  writerDone_ = true;
  writerThreadId_.store(0);
}

void Logger::beginCrashReport() {
  crashMode_.store(true, std::memory_order_release);
  if (!threaded_.load(std::memory_order_relaxed)) return;
  const int32_t me = platform::crashThreadId();
  // The crashed code holds the queue's lock: the queue may be half changed.
  if (lockOwner_.load(std::memory_order_relaxed) == me) return;
  // Another thread may hold it for ever: try for about a second. Once taken
  // it is never given back, so that the writer thread cannot write the same
  // messages again.
  bool locked = false;
  for (int i = 0; i < 1000 && !(locked = lock_.try_lock()); ++i) platform::crashSleepMillis(1);
  if (!locked) return;
  // Let the writer finish the batch it is writing, unless the writer is
  // the crashing thread.
  if (writerThreadId_.load() != me) {
    for (int i = 0; i < 1000 && writerBusy_.load(std::memory_order_acquire); ++i) platform::crashSleepMillis(1);
  }
  const LocalTime now = crashLocalTime();
  for (const PendingMessage& message : pending_) writeForCrash(message.text.view(), now);
  if (droppedLines_ > 0) {
    // kLogWriterDroppedLine, put together without a formatter.
    static char droppedBuffer[160];
    platform::FixedText line(droppedBuffer, sizeof(droppedBuffer));
    line.add("Log: ").addDecimal(droppedLines_).add(" messages dropped (the log writer holds at most ");
    line.addDecimal(kLogWriterQueueLines).add(" messages and ");
    line.addDecimal(static_cast<int64_t>(kLogWriterQueueBytes)).add(" bytes)");
    writeForCrash(line.view(), now);
  }
}

void Logger::writeForCrash(std::string_view text, const LocalTime& time) {
  const int fd = fd_.load(std::memory_order_acquire);
  if (fd < 0) return;
  char prefix[16];
  const size_t prefixLength = static_cast<size_t>(formatLogPrefix(prefix, time, bAdvancedLogFormat));
  // One write per line where it fits, so a line is never split by another
  // writer of the file.
  static char lineBuffer[2048];
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    size_t pieceEnd = end == std::string_view::npos ? text.size() : end;
    std::string_view piece = text.substr(start, pieceEnd - start);
    platform::FixedText line(lineBuffer, sizeof(lineBuffer));
    line.add(std::string_view(prefix, prefixLength)).add(piece).add('\n');
    if (line.size() == prefixLength + piece.size() + 1) {
      platform::crashWrite(fd, line.view());
    } else {
      platform::crashWrite(fd, std::string_view(prefix, prefixLength));
      platform::crashWrite(fd, piece);
      platform::crashWrite(fd, "\n");
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

namespace {

// Keeps at most maxKept archives "<folder><stem>*.txt", oldest deleted
// first. Crash archives ("..._crash.txt") are never counted or deleted.
void pruneArchives(const std::string& folder, const std::string& stem, int32_t maxKept) {
  struct Entry {
    int64_t created;
    std::string name;
  };
  std::vector<Entry> archives;
  static constexpr std::string_view kCrashSuffix = "_crash.txt";
  for (const std::string& name : platform::listDirectory(folder, false)) {
    if (name.size() < stem.size() + 4 || name.compare(0, stem.size(), stem) != 0 ||
        name.compare(name.size() - 4, 4, ".txt") != 0) {
      continue;
    }
    if (name.size() >= kCrashSuffix.size() &&
        name.compare(name.size() - kCrashSuffix.size(), kCrashSuffix.size(), kCrashSuffix) == 0) {
      continue;
    }
    const std::string path = folder + name;
    if (!platform::fileExists(path)) continue;
    archives.push_back({platform::fileCreationNanos(path), name});
  }
  if (maxKept < 0) maxKept = 0;
  if (archives.size() <= static_cast<size_t>(maxKept)) return;
  std::sort(archives.begin(), archives.end(), [](const Entry& a, const Entry& b) {
    return a.created != b.created ? a.created < b.created : a.name < b.name;
  });
  size_t excess = archives.size() - static_cast<size_t>(maxKept);
  for (size_t i = 0; i < excess; ++i) platform::removeFile(folder + archives[i].name);
}

}  // namespace

LocalTime civilTime(int64_t seconds) {
  // Days since 1970 to a proleptic Gregorian date (eras of 400 years).
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  LocalTime t;
  t.day = static_cast<int32_t>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  t.month = static_cast<int32_t>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  t.year = static_cast<int32_t>(yearOfEra + era * 400 + (t.month <= 2 ? 1 : 0));
  t.hour = static_cast<int32_t>(rest / 3600);
  t.minute = static_cast<int32_t>(rest / 60 % 60);
  t.second = static_cast<int32_t>(rest % 60);
  return t;
}

LocalTime crashLocalTime() {
  if (LocalTimeSource s = gTimeSource.load(std::memory_order_relaxed)) return s();
  return civilTime(platform::crashRealtimeSeconds() + gUtcOffsetSeconds.load(std::memory_order_relaxed));
}

void archiveEngineLogForCrash(const LogArchiveTime& stamp, platform::FixedText& archivePath) {
  gLog.writeForCrash(kClosingLogLine, crashLocalTime());

  // "<folder>\\<stem>_DD.MM.YYYY_HH.MM.SS_crash.txt", the stem being the log's
  // file name without its folder and extension.
  std::string_view folder = sStoredLogDirectory.view();
  std::string_view logPath = gLog.logicalPathForCrash();
  size_t slash = logPath.find_last_of("\\/");
  std::string_view stem = slash == std::string_view::npos ? logPath : logPath.substr(slash + 1);
  size_t dot = stem.rfind('.');
  if (dot != std::string_view::npos) stem = stem.substr(0, dot);
  // The name up to the "_crash.txt" that ends it; an archive of that name
  // from a crash within the same second keeps its file, this one is
  // numbered ("..._2_crash.txt").
  archivePath.clear();
  archivePath.add(folder);
  if (folder.empty() || folder.back() != '\\') archivePath.add('\\');
  archivePath.add(stem).add('_').addDecimal(stamp.day, 2).add('.').addDecimal(stamp.month, 2).add('.');
  archivePath.addDecimal(stamp.year).add('_').addDecimal(stamp.hour, 2).add('.').addDecimal(stamp.minute, 2);
  archivePath.add('.').addDecimal(stamp.second, 2);

  static char nativeFolder[1024];
  static char nativeStem[1024];
  platform::FixedText folderText(nativeFolder, sizeof(nativeFolder));
  for (char c : folder) folderText.add(c == '\\' ? '/' : c);
  platform::FixedText stemText(nativeStem, sizeof(nativeStem));
  for (char c : archivePath.view()) stemText.add(c == '\\' ? '/' : c);
  if (folderText.size() > 0) platform::crashMakeDirectories(folderText.c_str());
  int number = 0;
  platform::crashCopyToNumberedFile(gLog.nativePathForCrash(), stemText.view(), "_crash.txt", number);
  if (number > 1) archivePath.add('_').addDecimal(number);
  archivePath.add("_crash.txt");
}

namespace {

// Copies the log at logPath into sStoredLogDirectory as
// "<stem>_DD.MM.YYYY_HH.MM.SS<tail>" (tail "_crash.txt" or ".txt"), the stem
// being the log's file name without its folder and extension; when a file
// of that name exists (a run that stopped within the same second), as
// "<stem>_..._SS_2<tail>", "_3", ...: an archive is never replaced. Then
// prunes the non-crash archives down to iMaxNumStoredLogs. Returns the
// archive's logical path (also when the copy failed).
EngineString archiveLogFile(const std::string& logPath, const LogArchiveTime& stamp, std::string_view tail) {
  std::string folder(sStoredLogDirectory.view());
  if (folder.empty() || folder.back() != '\\') folder += '\\';

  const std::string considered = logPath.substr(0, std::min<size_t>(logPath.size(), 259));
  const size_t slash = considered.find_last_of("\\/");
  std::string stem = slash == std::string::npos ? considered : considered.substr(slash + 1);
  const size_t dot = stem.rfind('.');
  if (dot != std::string::npos) stem.resize(dot);

  EngineString dated;
  dated.appendFormat("%s%s_%02d.%02d.%d_%02d.%02d.%02d", folder.c_str(), stem.c_str(), stamp.day, stamp.month,
                     stamp.year, stamp.hour, stamp.minute, stamp.second);
  platform::makeDirectory(folder);
  EngineString archive;
  for (int32_t number = 1; number <= platform::kMaxFileNameNumber; ++number) {
    archive = dated;
    if (number > 1) archive.appendFormat("_%d", number);
    archive.appendBytes(tail.data(), static_cast<int32_t>(tail.size()));
    if (platform::fileExists(archive.view())) continue;
    // A copy refused because the name was taken meanwhile tries the next.
    if (platform::copyFile(logPath, archive.view(), false) || !platform::fileExists(archive.view())) break;
  }
  pruneArchives(folder, stem, iMaxNumStoredLogs);
  return archive;
}

// True when the log's last line is the one its closing writes: the run that
// wrote it stopped through closeEngineLog or the crash report, which
// archived it as the settings asked.
bool logEndsClosed(std::string_view tail) {
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.remove_suffix(1);
  const size_t lineStart = tail.find_last_of('\n');
  const std::string_view lastLine = lineStart == std::string_view::npos ? tail : tail.substr(lineStart + 1);
  const std::string_view closing = kClosingLogLine;
  return lastLine.size() >= closing.size() && lastLine.substr(lastLine.size() - closing.size()) == closing;
}

}  // namespace

EngineString closeEngineLog(const LogArchiveTime* crashTime) {
  logInfo("%s", kClosingLogLine);
  gLog.close();
  if (!crashTime && !bBackupOnExit) return EngineString();

  const LogArchiveTime stamp = crashTime ? *crashTime : logArchiveTime(localTimeNow());
  return archiveLogFile(gLog.currentPath().str(), stamp, crashTime ? "_crash.txt" : ".txt");
}

EngineString archiveLeftoverEngineLog(const EngineString& logPath) {
  if (!bBackupOnExit || gLog.isOpen()) return EngineString();
  std::string tail;
  if (!platform::readFileTail(logPath.view(), 512, tail) || tail.empty() || logEndsClosed(tail)) {
    return EngineString();
  }
  // Named by the time its last line was written: when that run ended.
  const int64_t modified = platform::fileModificationSeconds(logPath.view());
  const LocalTime ended = modified >= 0 ? localTimeOf(static_cast<time_t>(modified)) : localTimeNow();
  return archiveLogFile(logPath.str(), logArchiveTime(ended), ".txt");
}
