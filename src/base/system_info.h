// Facts about the machine, gathered once at start-up and written to the
// engine log: operating system, processor, memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/engine_string.h"

struct SystemInfo {
  EngineString cpuName;  // processor brand text and vendor, spaces tidied
  int32_t cpuCount = 0;  // logical processors, halved when hyperThreading
  uint8_t hyperThreading = 0;
  int32_t totalMemoryMb = 0;      // a partial MiB counts as a whole one
  int32_t availableMemoryMb = 0;  // at collection time
  EngineString osName;
  int32_t osMajor = 0;
  int32_t osMinor = 0;
  int32_t osBuild = 0;
  uint8_t is64Bit = 0;  // the system's architecture is x86-64
  EngineString wineVersion;
  uint8_t isWine = 0;
};

extern SystemInfo gSystemInfo;

// Fills every field: the distribution's name from /etc/os-release (else the
// kernel's name), the version from the kernel release, the architecture
// from uname, the processor from cpuid, the memory from /proc/meminfo.
void collectSystemInfo(SystemInfo& info = gSystemInfo);
// Logs the record, one logInfo line per fact, after "Dumping system info...".
void dumpSystemInfo(const SystemInfo& info = gSystemInfo);

// The pieces, for tests.
// bytes in MiB, a partial MiB counted as a whole one (clamped to int32).
int32_t bytesToMbRoundedUp(uint64_t bytes);
// Removes the first of every two blanks in a row, then trims both ends.
std::string tidySpaces(std::string_view text);
// "%s (%s)" with brand and vendor when the brand leaves exist, else vendor.
std::string makeCpuName(std::string_view vendor, std::string_view brand, bool hasBrand);
// "6.1.0-18-amd64" -> 6, 1, 0; missing numbers are 0.
void parseKernelRelease(std::string_view release, int32_t& major, int32_t& minor, int32_t& build);
// PRETTY_NAME of an os-release text (quotes removed), else NAME, else "".
std::string osReleaseName(std::string_view text);
