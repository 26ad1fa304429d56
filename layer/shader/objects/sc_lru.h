// The recency list of the fixed-function pixel-program cache: a doubly
// linked list kept in an array of {next, prev} pairs indexed by entry number
// (1 upward). Word 0 (next of pair 0) is the head, the most recently used
// entry; kScLruEnd ends the list in both directions. The operations only
// relink. The owner keeps the array and fills the words of the entries it
// will use with kScLruEnd before the first entry goes in.
#pragma once
#include <cstdint>

constexpr uint32_t kScLruEnd = 0xFFFFFFFFu;

struct ScLruPair {
    uint32_t next;  // the next less recently used entry
    uint32_t prev;  // the next more recently used entry
};
static_assert(sizeof(ScLruPair) == 8);

// Starts the list with its first entry (only the head word is written).
void ScLruSetHead(ScLruPair* list, uint32_t entry);
// Puts a new entry (not yet in the list) at the front; returns it.
uint32_t ScLruPushFront(ScLruPair* list, uint32_t entry);
// Moves the tail to the front; its predecessor becomes the tail.
void ScLruRemove(ScLruPair* list, uint32_t tail);
// Moves an entry of the list that is not the head to the front. The flag
// says the entry is the tail; the entry's own next link decides, so a wrong
// flag never writes through the end marker.
void ScLruMoveToFront(ScLruPair* list, uint32_t entry, uint8_t isTail);
// The tail, found by walking from the head (kScLruEnd for an empty list).
uint32_t ScLruTail(const ScLruPair* list);
