/*
 * Parses doubles with strtod_l and one shared "C" locale object, created on the first call and
 * never freed.
 */
#include "platform/c_numbers.h"

#include <locale.h>

#include <cstdlib>

namespace platform {

namespace {

locale_t cLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

double parseDoubleC(const char* text, char** end) { return strtod_l(text, end, cLocale()); }

}  // namespace platform
