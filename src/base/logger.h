// The two text logs of the server: the engine log gLog and the server log
// gServerLog. A Logger writes to its file only (never to the console); it can
// write on the calling thread or hand the text to its own "Log Thread".
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/engine_string.h"
#include "platform/fixed_text.h"

// Local wall-clock time as the logs print it. month is 1..12, year has four
// digits.
struct LocalTime {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
};

// The time stamp of a log archive: the crash handler fills one and passes it
// to closeEngineLog. Fields in the order the archive stores them.
struct LogArchiveTime {
  int32_t second = 0;
  int32_t minute = 0;
  int32_t hour = 0;
  int32_t day = 0;
  int32_t month = 0;
  int32_t year = 0;
};

// The archive stamp of a local time.
LogArchiveTime logArchiveTime(const LocalTime& time);

// The local time of the log prefixes, the daily file names, the archive and
// crash-dump names. Tests replace the source; nullptr restores the system's
// local time.
using LocalTimeSource = LocalTime (*)();
void setLocalTimeSource(LocalTimeSource source);
LocalTime localTimeNow();

// The time prefix of a log line: "[%02d:%02d:%02d] " with advanced set, else
// "%02d:%02d:%02d - ". Returns its length; out needs room for 16 bytes.
int formatLogPrefix(char* out, const LocalTime& time, bool advanced);

// The most messages, and the most bytes (each message's text and
// sizeof(EngineString) besides), a threaded logger's writer has on hand.
inline constexpr int32_t kLogWriterQueueLines = 65536;
inline constexpr size_t kLogWriterQueueBytes = size_t{64} << 20;

// The writer's line after a run of dropped messages (the count, the two
// bounds).
inline constexpr char kLogWriterDroppedLine[] =
    "Log: %lld messages dropped (the log writer holds at most %d messages and %zu bytes)";

class Logger {
 public:
  Logger();
  ~Logger();  // closes the logger: every queued message is written first
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // (Re)opens the logger on a logical path ('\\' separators allowed).
  // Undated: the file is emptied. Dated: messages go to
  // "<path without extension>_DD.MM.YYYY.txt" of the current day, appended;
  // that file is opened through the file gate (platform/file_gate.h), since
  // a script may choose the folder: a link, a FIFO or a device of that name
  // is refused (openError says why).
  // The logger counts as open even when the file could not be opened (its
  // messages then reach no file); the result says whether the file is open.
  bool open(const EngineString& path, bool threaded, bool autoFlush, bool dated);

  // Writes out every queued message, ends the writer thread, closes the
  // file. Must not be called on the writer thread.
  void close();

  // The system error code of the last failed open of a day's file (0 when
  // it opened); platform::systemErrorText words it.
  int openError() const;

  // The one way into a logger. The text may hold several lines separated by
  // '\n'; each line gets the time prefix, in the format bAdvancedLogFormat
  // gives at this call (read on the calling thread, never by the writer
  // thread). Dropped while the logger is closed. A threaded logger queues
  // the text for its writer thread; while the writer has
  // kLogWriterQueueLines messages or kLogWriterQueueBytes on hand (queued
  // or being written), a message is dropped and counted, and the writer
  // says the count in one line after the messages it writes next.
  void write(std::string_view text);
  void write(const EngineString& text) { write(text.view()); }
  void write(const char* text) { write(std::string_view(text)); }

  bool isOpen() const { return isOpen_.load(std::memory_order_acquire); }
  bool isThreaded() const { return threaded_.load(std::memory_order_relaxed); }
  // The logical path of the file that is open (or was last opened).
  EngineString currentPath() const;

  // --- The crash path: safe in a signal handler, never blocks for long ---

  // Makes the calling (crashing) thread the log's only writer: from now on
  // write() drops every message. Messages still queued for the writer
  // thread are written out first, unless the queue stays locked by another
  // thread for about a second (or by the crashed code itself).
  void beginCrashReport();
  // Writes the text's lines with the time prefix straight to the file, past
  // every lock and buffer of the logger.
  void writeForCrash(std::string_view text, const LocalTime& time);
  // The logical path of the file being written ("" when none).
  const char* logicalPathForCrash() const { return logicalPath_; }
  // The same as a native path.
  const char* nativePathForCrash() const { return nativePath_; }

 private:
  // A message queued for the writer thread, with the line format of the
  // moment it was logged.
  struct PendingMessage {
    EngineString text;
    bool advanced = false;
  };

  void writeLines(std::string_view text, bool advanced);
  void rollOver(const LocalTime& now);
  void threadMain();
  void closeFile();
  void writeDirect(std::string_view text, bool advanced);
  void writePendingDirect();
  // Writes the line that says how many messages were dropped, when any
  // were, and clears the count (taken under lock_).
  void writeDroppedLine(int64_t dropped);
  static size_t queuedBytes(std::string_view text) { return text.size() + sizeof(PendingMessage); }

  // Guards pending_ (and the writer thread's start and end).
  std::mutex lock_;
  std::atomic<int32_t> lockOwner_{0};  // thread holding lock_, 0 when none
  std::condition_variable wakeEvent_;
  std::vector<PendingMessage> pending_;
  // What the writer has on hand (pending_ and the batch it writes) and the
  // messages dropped since it last said so; guarded by lock_.
  int32_t heldLines_ = 0;
  size_t heldBytes_ = 0;
  int64_t droppedLines_ = 0;
  // Serialises unthreaded writers (one message's lines stay together).
  std::mutex writeLock_;
  std::atomic<int32_t> writeLockOwner_{0};

  std::atomic<bool> isOpen_{false};
  std::atomic<bool> threaded_{false};
  bool stopRequested_ = false;
  bool writerDone_ = false;
  std::atomic<bool> crashMode_{false};
  // The open file's descriptor and paths, for the crash path; set with
  // file_.
  std::atomic<int> fd_{-1};
  char logicalPath_[1024] = {};
  char nativePath_[1024] = {};
  // Set while the writer thread writes a batch.
  std::atomic<bool> writerBusy_{false};
  void rememberFile(const EngineString& logicalPath);
  bool autoFlush_ = false;
  bool dated_ = false;
  int32_t openDay_ = -1;
  std::atomic<int> openError_{0};
  std::FILE* file_ = nullptr;
  std::thread writer_;
  bool writerDetached_ = false;  // a stuck writer left behind by a crash
  std::atomic<int32_t> writerThreadId_{0};
  // Guards currentPath_, which a dated writer changes at midnight.
  mutable std::mutex pathLock_;
  EngineString currentPath_;
  EngineString basePath_;
  EngineString baseStem_;
};

// The engine log and the server log; constructed before every other static
// object of the program and destroyed after them.
extern Logger gLog;
extern Logger gServerLog;

// The crash path's closing of gLog (after beginCrashReport): logs "Closing
// log file..." and copies the file to the "..._crash.txt" archive with the
// stamp (numbered as closeEngineLog numbers it when the name is taken), like
// closeEngineLog, with plain system calls and fixed buffers. archivePath
// receives the archive's logical path. No pruning.
void archiveEngineLogForCrash(const LogArchiveTime& stamp, platform::FixedText& archivePath);

// The local time without a lock or allocation: the time source when one is
// set, else the real-time clock shifted by the UTC offset that the last
// ordinary reading of the local time found.
LocalTime crashLocalTime();

// The civil date and time of a count of seconds since 1970 (no time zone).
LocalTime civilTime(int64_t secondsSince1970);

// Closes gLog and archives its file into sStoredLogDirectory as
// "<stem>_DD.MM.YYYY_HH.MM.SS.txt" ("..._crash.txt" when crashTime is given;
// "<stem>_DD.MM.YYYY_HH.MM.SS_2.txt", "_3", ... or "..._2_crash.txt" when
// that name is taken, so that no archive is replaced), then prunes the non-crash archives down to iMaxNumStoredLogs. With no
// crashTime and bBackupOnExit off, only closes and returns "". Returns the
// archive's logical path (also when the copy failed).
EngineString closeEngineLog(const LogArchiveTime* crashTime);

// The start-up's step before it opens the engine log at logPath, which
// empties it: a log that a run left unarchived (ended by SIGINT or SIGKILL,
// so that its last line is not the one closeEngineLog writes) is archived
// into sStoredLogDirectory as a normal stop would have archived it, named
// by the time the file was last written, and the archives are pruned. Only
// with bBackupOnExit on, and only while gLog is closed. Returns the
// archive's logical path, "" when nothing was archived.
EngineString archiveLeftoverEngineLog(const EngineString& logPath);

// The Lua log callback. Every message a logger accepts is queued for it and
// handed over on the main thread by deliverPendingLogWrites, so the callback
// never runs on a writer, network or worker thread. Nothing is queued while
// no callback is set, or while `wanted` (asked on the writing thread before
// each message; none: always) says the callback takes no messages.
// Messages logged from inside the callback are not handed to it again.
// The queue holds at most kLogCallbackQueueLines messages and
// kLogCallbackQueueBytes (each message's text and 64 bytes besides); a
// message past either is dropped and counted, and the next delivery, after
// the messages it hands over, logs kLogCallbackDroppedLine with the count
// (that line is then queued as any other).
using LogWriteCallback = void (*)(std::string_view message);
using LogWriteWanted = bool (*)();
void setLogWriteCallback(LogWriteCallback callback, LogWriteWanted wanted = nullptr);
// Called once per frame by the main thread; asks `wanted` once first, so
// that it answers for the frame to come.
void deliverPendingLogWrites();

inline constexpr int32_t kLogCallbackQueueLines = 4096;
inline constexpr size_t kLogCallbackQueueBytes = size_t{32} << 20;
inline constexpr size_t kLogCallbackQueueEntryBytes = 64;
inline constexpr char kLogCallbackDroppedLine[] =
    "Log: %lld messages not handed to the Lua log callback (it is handed at most %d messages and %zu bytes a "
    "frame)";

// The id of the calling thread as the system numbers it (gettid).
int32_t currentThreadId();
