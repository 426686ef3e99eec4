// The precompiled header of the test programs (tests/CMakeLists.txt):
// GoogleTest's header, which every test file includes, parsed once for all
// of them. Each test file still includes what it uses itself.
#pragma once

#include <gtest/gtest.h>
