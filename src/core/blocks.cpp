/*
 * Allocates memory blocks in whole 16-byte paragraphs and remembers the size of the last host
 * request.
 */
#include "core/blocks.h"

namespace vext {
namespace {

uint32_t lastParagraphRequest = 0;

}  // namespace

bool AllocBlock(Block& ref, uint32_t size) {
  // For example, 32 bytes gives 3 paragraphs, which is 48 bytes.
  const uint32_t paragraphs = size / 16 + 1;
  if (paragraphs > MaxBlockParagraphs) return false;
  // This is recorded before the host is asked, so a request the host refuses still counts.
  lastParagraphRequest = paragraphs;
  return AllocateHostBlock(ref, paragraphs * 16);
}

void FreeBlock(Block& ref, uint32_t /*size*/) {
  ref.reset();
}

uint32_t LastParagraphRequest() {
  return lastParagraphRequest;
}

void ResetBlocks() {
  lastParagraphRequest = 0;
}

}  // namespace vext
