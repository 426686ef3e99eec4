// The routing of opcodes the standard dispatcher does not handle: every
// opcode on the documented lists goes to the extension dispatcher,
// which reports it and succeeds (always_fail, 1004, fails silently). No
// family may take one of them, and every opcode a family installs lies
// outside them. Every later family keeps this green.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/operation_families.h"
#include "script/script_harness.h"

namespace {

using H = ScriptHarness;

// An inclusive run of opcodes.
struct Span {
  int32_t first;
  int32_t last;
};

// The opcodes of the bands 30-999, 1000-1699, 1700-1999 and 2000-2767 that
// the standard dispatcher passes on, as the operation tables list them, and
// the extension band's opcodes that no operation takes.
constexpr Span kBand30To999[] = {
    {34, 35}, {38, 38}, {40, 41}, {43, 43}, {45, 46}, {48, 49}, {51, 52}, {54, 54}, {56, 57},
    {59, 59}, {63, 64}, {66, 69}, {74, 74}, {76, 76}, {79, 89}, {94, 100}, {109, 109}, {111, 129},
    {133, 149}, {155, 199}, {205, 249}, {251, 254}, {256, 259}, {272, 349}, {352, 369},
    {373, 379}, {381, 387}, {428, 428}, {443, 449}, {462, 464}, {469, 469}, {471, 472},
    {474, 474}, {511, 519}, {531, 539}, {551, 559}, {571, 598}, {605, 608}, {610, 614},
    {617, 699}, {703, 704}, {706, 706}, {708, 709}, {732, 733}, {747, 749}, {752, 790},
    {794, 899}, {904, 909}, {953, 955}, {957, 959}, {961, 969}, {973, 979}, {981, 984},
    {986, 987}, {989, 989}, {992, 999},
};
constexpr Span kBand1000To1699[] = {
    {1000, 1002}, {1004, 1004}, {1007, 1018}, {1022, 1024}, {1026, 1029}, {1032, 1061},
    {1065, 1069}, {1071, 1079}, {1081, 1089}, {1093, 1094}, {1099, 1099}, {1101, 1102},
    {1127, 1129}, {1131, 1169}, {1173, 1200}, {1205, 1209}, {1212, 1214}, {1217, 1224},
    {1226, 1229}, {1234, 1249}, {1252, 1260}, {1267, 1269}, {1271, 1274}, {1278, 1279},
    {1287, 1289}, {1292, 1299}, {1306, 1306}, {1308, 1319}, {1321, 1489}, {1494, 1500},
    {1504, 1504}, {1514, 1514}, {1518, 1519}, {1524, 1524}, {1526, 1527}, {1545, 1549},
    {1551, 1554}, {1556, 1559}, {1562, 1569}, {1571, 1600}, {1621, 1622}, {1624, 1624},
    {1635, 1637}, {1659, 1659}, {1664, 1664}, {1668, 1668}, {1683, 1684}, {1686, 1688},
};
constexpr Span kBand1700To1999[] = {
    {1821, 1821}, {1824, 1824}, {1835, 1835}, {1836, 1836}, {1839, 1839}, {1842, 1849},
    {1856, 1859}, {1867, 1869}, {1875, 1875}, {1876, 1876}, {1878, 1878}, {1879, 1879},
    {1883, 1883}, {1884, 1884}, {1888, 1888}, {1892, 1899}, {1901, 1905}, {1908, 1908},
    {1909, 1909}, {1913, 1919}, {1921, 1929}, {1931, 1934}, {1937, 1939}, {1944, 1949},
    {1951, 1954}, {1956, 1959}, {1962, 1962}, {1963, 1963}, {1966, 1966}, {1967, 1967},
    {1979, 1979},
};
constexpr Span kBand2000To2767[] = {
    {2005, 2005}, {2007, 2007}, {2023, 2030}, {2033, 2039}, {2054, 2054}, {2059, 2059},
    {2062, 2064}, {2074, 2074}, {2078, 2079}, {2084, 2089}, {2102, 2104}, {2118, 2118},
    {2132, 2132}, {2137, 2139}, {2144, 2148}, {2150, 2153}, {2162, 2164}, {2166, 2166},
    {2168, 2169}, {2174, 2174}, {2177, 2179}, {2181, 2189}, {2191, 2196}, {2206, 2210},
    {2212, 2219}, {2223, 2229}, {2232, 2239}, {2241, 2249}, {2253, 2253}, {2256, 2256},
    {2260, 2260}, {2264, 2269}, {2274, 2280}, {2282, 2289}, {2295, 2299}, {2303, 2309},
    {2312, 2317}, {2328, 2329}, {2331, 2331}, {2333, 2334}, {2338, 2339}, {2347, 2349},
    {2354, 2354}, {2356, 2359}, {2361, 2364}, {2368, 2369}, {2373, 2374}, {2378, 2378},
    {2382, 2382}, {2397, 2399}, {2404, 2609}, {2613, 2614}, {2618, 2669}, {2672, 2699},
    {2727, 2746},
};

// The extension band's opcodes without a handler, as its operation tables
// list them.
constexpr Span kExtensionBand[] = {
    {4246, 4299},
};

// Opcodes inside the extension bands that have no handler, as the bands'
// operation tables list them (the probes that tests take, 2896-2899, are
// left out).
constexpr Span kExtensionGaps[] = {
    {2810, 2895}, {3045, 3099}, {3103, 3199}, {3911, 4099}, {4439, 4499},
};

std::vector<int32_t> listedOpcodes() {
  std::vector<int32_t> out;
  auto add = [&out](const auto& spans) {
    for (const Span& s : spans) {
      for (int32_t op = s.first; op <= s.last; ++op) out.push_back(op);
    }
  };
  add(kBand30To999);
  add(kBand1000To1699);
  add(kBand1700To1999);
  add(kBand2000To2767);
  add(kExtensionBand);
  return out;
}

TEST(OperationRouting, ListedOpcodesReachTheExtensionDispatcher) {
  ScriptHarness h;
  installOperationFamilies();
  const std::vector<int32_t> listed = listedOpcodes();
  ASSERT_GT(listed.size(), 1000u);
  for (int32_t opcode : {34, 999, 1004, 1821, 2005, 2746, 4246, 4299}) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), opcode), listed.end()) << opcode;
  }
  for (int32_t opcode : listed) {
    EXPECT_EQ(operationFamilyOf(opcode), "") << opcode << " has a standard handler";
    StatementBlock block;
    block.append(static_cast<uint32_t>(opcode), {});
    block.name = "Routing";
    const bool result = h.run(block);
    if (opcode == op::always_fail) {
      EXPECT_FALSE(result);
      EXPECT_EQ(h.console(), "");
    } else {
      EXPECT_TRUE(result) << opcode;
      EXPECT_EQ(h.console(), "SCRIPT ERROR: Unrecognized opcode " + std::to_string(opcode) +
                                 "\n- Routing (line 0, opcode " + std::to_string(opcode) +
                                 ", modifier 0x0)\n");
    }
  }
}

TEST(OperationRouting, ExtensionGapsAreUnrecognized) {
  ScriptHarness h;
  installOperationFamilies();
  for (const Span& s : kExtensionGaps) {
    for (int32_t opcode = s.first; opcode <= s.last; ++opcode) {
      EXPECT_EQ(operationFamilyOf(opcode), "") << opcode << " has a handler";
      StatementBlock block;
      block.append(static_cast<uint32_t>(opcode), {});
      block.name = "Routing";
      EXPECT_TRUE(h.run(block)) << opcode;
      EXPECT_EQ(h.console().substr(0, h.console().find('\n')),
                "SCRIPT ERROR: Unrecognized opcode " + std::to_string(opcode));
    }
  }
}

TEST(OperationRouting, InstalledOpcodesLieOutsideTheLists) {
  installOperationFamilies();
  const std::vector<int32_t> listed = listedOpcodes();
  for (const OpcodeInfo& info : allOpcodes()) {
    if (operationFamilyOf(info.number).empty()) continue;
    for (const Span& gap : kExtensionGaps) {
      EXPECT_FALSE(info.number >= gap.first && info.number <= gap.last)
          << info.name << " (" << info.number << ") lies in an extension band's gap";
    }
    EXPECT_EQ(std::find(listed.begin(), listed.end(), info.number), listed.end())
        << info.name << " (" << info.number << ") is on a list of opcodes the standard "
        << "dispatcher passes on";
  }
}

}  // namespace
