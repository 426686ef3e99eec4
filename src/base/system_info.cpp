#include "base/system_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <climits>
#include <cstring>

#include "base/crash_report.h"
#include "base/log.h"

SystemInfo gSystemInfo;

namespace {

// The processor's vendor and brand texts and the hyper-threading flag.
void readProcessor(std::string& vendor, std::string& brand, bool& hasBrand, bool& hyperThreading) {
  hasBrand = false;
  hyperThreading = false;
#if defined(__x86_64__) || defined(__i386__)
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid(0, eax, ebx, ecx, edx);
  unsigned int maxBasic = eax;
  char vendorText[13] = {};
  std::memcpy(vendorText, &ebx, 4);
  std::memcpy(vendorText + 4, &edx, 4);
  std::memcpy(vendorText + 8, &ecx, 4);
  vendor = vendorText;
  __cpuid(0x80000000, eax, ebx, ecx, edx);
  if (eax >= 0x80000004) {
    char brandText[49] = {};
    for (unsigned int leaf = 0; leaf < 3; ++leaf) {
      __cpuid(0x80000002 + leaf, eax, ebx, ecx, edx);
      std::memcpy(brandText + leaf * 16, &eax, 4);
      std::memcpy(brandText + leaf * 16 + 4, &ebx, 4);
      std::memcpy(brandText + leaf * 16 + 8, &ecx, 4);
      std::memcpy(brandText + leaf * 16 + 12, &edx, 4);
    }
    brand = brandText;
    hasBrand = true;
  }
  if (maxBasic >= 1) {
    __cpuid(1, eax, ebx, ecx, edx);
    hyperThreading = (edx >> 28) & 1;
  }
#else
  vendor.clear();
  brand.clear();
#endif
}

}  // namespace

int32_t bytesToMbRoundedUp(uint64_t bytes) {
  uint64_t mb = bytes / 1048576 + (bytes % 1048576 ? 1 : 0);
  return mb > INT32_MAX ? INT32_MAX : static_cast<int32_t>(mb);
}

std::string tidySpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' && i + 1 < text.size() && text[i + 1] == ' ') continue;
    out += text[i];
  }
  size_t begin = out.find_first_not_of(" \t\r\n\v\f");
  if (begin == std::string::npos) return std::string();
  size_t end = out.find_last_not_of(" \t\r\n\v\f");
  return out.substr(begin, end - begin + 1);
}

std::string makeCpuName(std::string_view vendor, std::string_view brand, bool hasBrand) {
  std::string name = hasBrand ? std::string(brand) + " (" + std::string(vendor) + ")" : std::string(vendor);
  return tidySpaces(name);
}

void parseKernelRelease(std::string_view release, int32_t& major, int32_t& minor, int32_t& build) {
  int32_t* parts[3] = {&major, &minor, &build};
  for (int32_t* p : parts) *p = 0;
  size_t pos = 0;
  for (int32_t* p : parts) {
    int64_t value = 0;
    bool any = false;
    while (pos < release.size() && release[pos] >= '0' && release[pos] <= '9') {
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
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  };
  std::string name = valueOf("PRETTY_NAME");
  return name.empty() ? valueOf("NAME") : name;
}

void collectSystemInfo(SystemInfo& info) {
  utsname uts{};
  bool haveUname = ::uname(&uts) == 0;

  std::string osName = osReleaseName(readWholeFile("/etc/os-release"));
  if (osName.empty() && haveUname) osName = uts.sysname;
  osName = tidySpaces(osName);
  info.osName.assignBytes(osName.data(), static_cast<int32_t>(osName.size()));
  info.osMajor = info.osMinor = info.osBuild = 0;
  if (haveUname) parseKernelRelease(uts.release, info.osMajor, info.osMinor, info.osBuild);
  info.is64Bit = haveUname && std::strcmp(uts.machine, "x86_64") == 0;
  // There is no compatibility layer between the server and the system.
  info.isWine = 0;
  info.wineVersion.clear();

  long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  info.cpuCount = processors > 0 ? static_cast<int32_t>(processors) : 1;
  std::string vendor, brand;
  bool hasBrand = false;
  bool hyperThreading = false;
  readProcessor(vendor, brand, hasBrand, hyperThreading);
  std::string cpuName = makeCpuName(vendor, brand, hasBrand);
  info.cpuName.assignBytes(cpuName.data(), static_cast<int32_t>(cpuName.size()));
  info.hyperThreading = hyperThreading;
  if (hyperThreading) info.cpuCount /= 2;

  std::string meminfo = readWholeFile("/proc/meminfo");
  int64_t total = procFieldBytes(meminfo, "MemTotal");
  int64_t available = procFieldBytes(meminfo, "MemAvailable");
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
