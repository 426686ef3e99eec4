/*
 * Owns the shared message buffers; clearing them releases their heap storage.
 */
#include "net/network_buffers.h"

BitStream gNetMessageBuffers[kNetMessageBufferCount];

void clearNetMessageBuffers() {
  for (BitStream& buffer : gNetMessageBuffers) buffer.freeHeapBuffer();
}
