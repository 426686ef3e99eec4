// The script state as text, one item a line, for tools and tests that show
// what a run left behind. The order is fixed:
//   rN=V          each non-zero register
//   gN=V          each non-zero global variable
//   fpN=V         each non-zero float register ("%.9g")
//   pN=o(x,y,z) s(x,y,z) f(x,y,z) u(x,y,z)
//                 each position register with a non-zero float ("%.9g")
//   sN='TEXT'     each non-empty string register; bytes below 0x20 and 0x7F
//                 are written as \xNN
#pragma once

#include <string>
#include <string_view>
#include <vector>

std::vector<std::string> describeScriptState();

// The text with its control bytes written as \xNN.
std::string escapeControlBytes(std::string_view text);
