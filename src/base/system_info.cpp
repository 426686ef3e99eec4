/*
 * Gathers a description of the host's system, processor and memory into a SystemInfo and prints it
 * to the log. collectSystemInfo() takes raw text and values from the platform layer and passes
 * them through the small parsing helpers above it, which do no I/O of their own. dumpSystemInfo()
 * only formats what the struct holds, so the struct has to be filled first.
 */
#include "base/system_info.h"

#include <climits>
#include <cstring>

#include "base/crash_report.h"
#include "base/log.h"
#include "platform/files.h"
#include "platform/system.h"

SystemInfo gSystemInfo;

int32_t bytesToMbRoundedUp(uint64_t bytes) {
  // Dividing first and then adding 1 for a remainder avoids the wrap that adding 1048575 to a
  // value near the 64-bit limit would cause. 1048576 bytes give 1 and 1048577 give 2.
  uint64_t mb = bytes / 1048576 + (bytes % 1048576 ? 1 : 0);
  return mb > INT32_MAX ? INT32_MAX : static_cast<int32_t>(mb);
}

std::string tidySpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops a space when another follows, so a run keeps just its last one: "a   b" becomes "a b".
    // Tabs and line breaks inside the text stay; only those at the ends are trimmed below.
    if (text[i] == ' ' && i + 1 < text.size() && text[i + 1] == ' ') continue;
    out += text[i];
  }
  size_t begin = out.find_first_not_of(" \t\r\n\v\f");
  if (begin == std::string::npos) return std::string();
  size_t end = out.find_last_not_of(" \t\r\n\v\f");
  return out.substr(begin, end - begin + 1);
}

// A brand "Brand  X" with vendor "V" gives "Brand X (V)"; without a brand the vendor stands alone.
std::string makeCpuName(std::string_view vendor, std::string_view brand, bool hasBrand) {
  std::string name = hasBrand ? std::string(brand) + " (" + std::string(vendor) + ")" : std::string(vendor);
  return tidySpaces(name);
}

// Reads up to three dot-separated numbers and stops at the first part that does not fit the
// pattern, leaving the remaining outputs at 0. "6.8.0-45" gives 6, 8, 0 and "5.15" gives 5, 15, 0.
void parseKernelRelease(std::string_view release, int32_t& major, int32_t& minor, int32_t& build) {
  int32_t* parts[3] = {&major, &minor, &build};
  for (int32_t* p : parts) *p = 0;
  size_t pos = 0;
  for (int32_t* p : parts) {
    int64_t value = 0;
    bool any = false;
    while (pos < release.size() && release[pos] >= '0' && release[pos] <= '9') {
      // Once the value reaches INT32_MAX further digits are consumed but not added, so the 64-bit
      // value cannot overflow; the result is clamped below.
      if (value < INT32_MAX) value = value * 10 + (release[pos] - '0');
      any = true;
      ++pos;
    }
    if (!any) return;
    *p = value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
    if (pos >= release.size() || release[pos] != '.') return;
    ++pos;
  }
}

std::string osReleaseName(std::string_view text) {
  auto valueOf = [text](std::string_view key) -> std::string {
    std::string_view value;
    if (!findKeyedLine(text, key, '=', value)) return std::string();
    // Strips one pair of matching quotes. The size test keeps a lone quote character from being
    // taken as both the opening and the closing one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  };
  std::string name = valueOf("PRETTY_NAME");
  // An empty PRETTY_NAME is treated like an absent one, so NAME is used in both cases.
  return name.empty() ? valueOf("NAME") : name;
}

void collectSystemInfo(SystemInfo& info) {
  const platform::KernelInfo kernel = platform::kernelInfo();

  std::string osRelease;
  platform::readWholeFile("/etc/os-release", osRelease);
  std::string osName = osReleaseName(osRelease);
  // The kernel's name is the fallback when the release text yields no name.
  if (osName.empty() && kernel.ok) osName = kernel.name;
  osName = tidySpaces(osName);
  info.osName.assignBytes(osName.data(), static_cast<int32_t>(osName.size()));
  // Zeroed first so that a failed kernel query leaves 0.0.0 and not values from an earlier call.
  info.osMajor = info.osMinor = info.osBuild = 0;
  if (kernel.ok) parseKernelRelease(kernel.release, info.osMajor, info.osMinor, info.osBuild);
  info.is64Bit = kernel.ok && kernel.machine == "x86_64";
  // There is no compatibility layer between the server and the system.
  info.isWine = 0;
  info.wineVersion.clear();

  info.cpuCount = platform::onlineProcessorCount();
  const platform::ProcessorIdentity cpu = platform::processorIdentity();
  std::string cpuName = makeCpuName(cpu.vendor, cpu.brand, cpu.hasBrand);
  info.cpuName.assignBytes(cpuName.data(), static_cast<int32_t>(cpuName.size()));
  info.hyperThreading = cpu.hyperThreading;
  // With hyper-threading reported, the count of online processors is halved, so 16 is stored as 8;
  // the log marks such a count with "(HT)".
  if (cpu.hyperThreading) info.cpuCount /= 2;

  std::string meminfo;
  platform::readWholeFile("/proc/meminfo", meminfo);
  int64_t total = procFieldBytes(meminfo, "MemTotal");
  int64_t available = procFieldBytes(meminfo, "MemAvailable");
  // Zero or negative field values are stored as 0 MB; the test also keeps a negative one from
  // becoming huge in the unsigned cast.
  info.totalMemoryMb = total > 0 ? bytesToMbRoundedUp(static_cast<uint64_t>(total)) : 0;
  info.availableMemoryMb = available > 0 ? bytesToMbRoundedUp(static_cast<uint64_t>(available)) : 0;
}

void dumpSystemInfo(const SystemInfo& info) {
  logInfo("Dumping system info...");
  logInfo("-- OS: %s", info.osName.c_str());
  logInfo(" - Version: %d.%d.%d", info.osMajor, info.osMinor, info.osBuild);
  logInfo(" - Arch: %s", info.is64Bit ? "x64" : "x86");
  if (info.isWine) logInfo(" - Wine: %s", info.wineVersion.c_str());
  logInfo("-- CPU: %s", info.cpuName.c_str());
  logInfo(" - Count: %d%s", info.cpuCount, info.hyperThreading ? " (HT)" : "");
  logInfo("-- Memory: %d MB", info.totalMemoryMb);
  logInfo(" - Available: %d MB", info.availableMemoryMb);
}
