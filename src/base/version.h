// The program's fixed identity texts.
#pragma once

// The program title: the name of the per-user folder and of the version line.
inline constexpr const char kProgramTitle[] = "Quellmark Tolvark YOT2";
inline constexpr const char kVersionText[] = "1.174 1146 Apr 11 2026 11:17:43";
inline constexpr const char kBuildText[] = "Release Dedicated Campaign";
inline constexpr const char kHavokVersionText[] = "2013.1.0-r1";
inline constexpr int kNetcodeVersion = 10;
