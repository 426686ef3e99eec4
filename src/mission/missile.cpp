#include "mission/missile.h"

void Missile::reset() {
  flags = kResetFlags;
  launcher = ItemSlot();
  ammunition = ItemSlot();
  resetWord = 0;
}
