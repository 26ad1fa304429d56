// Paging buffers: DxgkDdiBuildPagingBuffer writes the commands that move an
// allocation between segments (the two DMA channels, programmed by
// register-pair packets) and that fill it (the 2D engine's solid fill).
// Only transfers and fills are built; every other operation succeeds
// without writing.
#pragma once
#include <cstdint>
#include "platform/base/status.h"
#include "platform/base/types.h"
#include "platform/dxgkrnl/paging.h"

// Buffers of this size or less are refused at once.
constexpr uint32_t kPagingMinDmaSize = 120;
// One fill packet covers up to 2048 lines of 4096 bytes (1024 pixels of 32
// bits at pitch 4096).
constexpr uint32_t kPagingFillLineBytes = 4096;
constexpr uint32_t kPagingFillMaxLines = 2048;
// Words of the packets.
constexpr uint32_t kPagingChannelPacketWords = 16;
constexpr uint32_t kPagingChannelPacketWordsFetch = 22;  // engine fetches system memory
constexpr uint32_t kPagingFillPacketWords = 20;

// STATUS_SUCCESS, or STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER when the buffer
// is too small to start (120 bytes or less) or to finish (MultipassOffset
// then says how far the operation got; call again with a fresh buffer).
// STATUS_INVALID_PARAMETER for arguments that cannot be built from (no
// buffer, a misaligned buffer, a system side without an MDL or with fewer
// pages than the transfer, sizes or addresses the channels cannot reach);
// pDmaBuffer is then left where it was.
NTSTATUS DxgkDdiBuildPagingBuffer(HANDLE adapter, DXGKARG_BUILDPAGINGBUFFER* args);
