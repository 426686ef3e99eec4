// The precompiled header of the test programs (tests/CMakeLists.txt): the
// headers nearly every test file includes, parsed once for all of them.
// Each test file still includes what it uses itself.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
