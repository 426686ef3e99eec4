// The console's help text: the command line and the console commands of
// every stage, four sections with CR LF line ends, carried as the program's
// text resource 107.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int32_t kHelpTextResourceId = 107;

// The whole help text, as the command help answers it.
std::string consoleHelpText();
