// Number parsing in the "C" locale, whatever locale the process has.
#pragma once

namespace platform {

// strtod read with '.' as the decimal point; end (when given) receives the
// first byte not read.
double parseDoubleC(const char* text, char** end = nullptr);

}  // namespace platform
