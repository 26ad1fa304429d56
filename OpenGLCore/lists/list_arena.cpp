/*
 * Carves display list nodes from a chain of memory blocks by bumping an offset; nodes are not
 * freed singly but together, when the arena is reset or destroyed. A recorder takes a node with
 * room for its arguments, fills it, then appends it to the chain in the list context. The arena
 * reports failure by returning null, and the node allocator turns that into GL_OUT_OF_MEMORY.
 */
#include <cstring>
#include <limits>

#include "OpenGLCore/lists/list_state.h"

GlArenaBlock* __glArenaNewBlock(GlContext* allocator, size_t size) {
    auto* block = static_cast<GlArenaBlock*>(allocator->os.alloc(allocator, sizeof(GlArenaBlock)));
    if (!block) return nullptr;
    block->data = static_cast<uint8_t*>(allocator->os.alloc(allocator, size));
    if (!block->data) {
        allocator->os.free(allocator, block);
        return nullptr;
    }
    block->size = size;
    block->used = 0;
    block->next = nullptr;
    return block;
}

void __glArenaFreeBlock(GlContext* allocator, GlArenaBlock* block) {
    if (!block) return;
    allocator->os.free(allocator, block->data);
    allocator->os.free(allocator, block);
}

GlArena* __glArenaCreate(GlContext* allocator) {
    auto* arena = static_cast<GlArena*>(allocator->os.alloc(allocator, sizeof(GlArena)));
    if (!arena) return nullptr;
    arena->allocator = allocator;
    arena->firstBlock = arena->currentBlock = __glArenaNewBlock(allocator, kGlArenaBlockBytes);
    if (!arena->firstBlock) {
        allocator->os.free(allocator, arena);
        return nullptr;
    }
    return arena;
}

void* __glArenaAlloc(GlArena* arena, size_t size) {
    // The next multiple of 8 above the size (a multiple of 8 grows by 8);
    // a size near the top of the range is refused rather than wrapped.
    if (size > std::numeric_limits<size_t>::max() - 8) return nullptr;
    size = size + 8 - size % 8;
    GlArenaBlock* cur = arena->currentBlock;
    // Comparing with the space left, not adding to used, cannot overflow, since used never exceeds
    // the block size.
    if (size <= cur->size - cur->used) {
        void* p = cur->data + cur->used;
        cur->used += size;
        return p;
    }
    // A request above the standard size gets a block of exactly its size; the tail of the old
    // block stays unused until reset.
    GlArenaBlock* block = __glArenaNewBlock(arena->allocator, size > kGlArenaBlockBytes ? size : kGlArenaBlockBytes);
    if (!block) return nullptr;
    cur->next = block;
    arena->currentBlock = block;
    block->used = size;
    return block->data;
}

void __glArenaReset(GlArena* arena) {
    // The first block is kept for reuse, so every pointer handed out earlier is invalid after
    // this.
    GlArenaBlock* b = arena->firstBlock->next;
    while (b) {
        GlArenaBlock* next = b->next;
        __glArenaFreeBlock(arena->allocator, b);
        b = next;
    }
    arena->firstBlock->used = 0;
    arena->firstBlock->next = nullptr;
    arena->currentBlock = arena->firstBlock;
}

void __glArenaDestroy(GlArena* arena) {
    if (!arena) return;
    __glArenaReset(arena);
    GlContext* allocator = arena->allocator;
    __glArenaFreeBlock(allocator, arena->firstBlock);
    allocator->os.free(allocator, arena);
}

DisplayListNode* __glAllocListNode(GlContext* ctx, size_t argBytes) {
    GlListContext* lc = __glListContext(ctx);
    // argBytes is a 32-bit field: a larger request is an allocation failure.
    void* p = argBytes <= 0x7FFFFFF0u && lc->arena ? __glArenaAlloc(lc->arena, argBytes + sizeof(DisplayListNode))
                                                   : nullptr;
    if (!p) {
        __glSetError(GL_OUT_OF_MEMORY);
        return nullptr;
    }
    auto* node = static_cast<DisplayListNode*>(p);
    // Only the header is cleared, which ends the chain at this node; the argument bytes stay
    // uninitialised for the recorder to fill.
    std::memset(node, 0, sizeof(DisplayListNode));
    node->argBytes = static_cast<uint32_t>(argBytes);
    return node;
}

DisplayListNode* __glAppendListNode(GlContext* ctx, DisplayListNode* node) {
    GlListContext* lc = __glListContext(ctx);
    if (lc->nodeTail) lc->nodeTail->next = node;
    else lc->nodeHead = node;
    lc->nodeTail = node;
    // lastRun survives dropped and continuation nodes, but any other opcode ends the run.
    if (node->opcode == kGlOpVertexRun) lc->lastRun = node;
    else if (node->opcode != kGlOpDropped && node->opcode != kGlOpRunContinuation) lc->lastRun = nullptr;
    return node;
}

void __glRecordErrorNode(GlContext* ctx, GLenum error) {
    int16_t op;
    switch (error) {
    case GL_INVALID_VALUE: op = kGlOpInvalidValue; break;
    case GL_INVALID_ENUM: op = kGlOpInvalidEnum; break;
    case GL_INVALID_OPERATION: op = kGlOpInvalidOperation; break;
    case GL_TABLE_TOO_LARGE: op = kGlOpTableTooLarge; break;
    // Other error codes leave no node in the list.
    default: return;
    }
    DisplayListNode* node = __glAllocListNode(ctx, 0);
    if (!node) return;
    node->opcode = op;
    __glAppendListNode(ctx, node);
}
