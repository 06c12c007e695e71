// Memory blocks for patterns, samples and list entries, with the PC's size rule:
// a block is a whole number of 16-byte paragraphs, one more than the size needs,
// and no block is larger than 65535 paragraphs.
#pragma once

#include <cstdint>

#include "platform/memory.h"

namespace vext {

// The most paragraphs one block may have.
inline constexpr uint32_t MaxBlockParagraphs = 65535;

// Allocates a block for `size` bytes into `ref`: size / 16 + 1 paragraphs (also
// when the size is a multiple of 16). More than MaxBlockParagraphs fails without
// asking the host. On failure `ref` is left as it was.
bool AllocBlock(Block& ref, uint32_t size);

// Returns the block to the host. The size is not used.
void FreeBlock(Block& ref, uint32_t size = 0);

// The paragraphs asked of the host by the last host request, 0 before the first.
// A size refused for being too large does not ask the host and leaves it alone.
uint32_t LastParagraphRequest();

void ResetBlocks();

}  // namespace vext
