// The index-linked recency list. All old links are read before the first
// store; no store goes through the end marker.
#include "layer/shader/objects/sc_lru.h"

void ScLruSetHead(ScLruPair* list, uint32_t entry) { list[0].next = entry; }

uint32_t ScLruPushFront(ScLruPair* list, uint32_t entry) {
    const uint32_t old = list[0].next;
    list[0].next = entry;
    list[entry].next = old;
    if (old != kScLruEnd) list[old].prev = entry;
    return entry;
}

void ScLruRemove(ScLruPair* list, uint32_t tail) {
    const uint32_t p = list[tail].prev;
    const uint32_t old = list[0].next;
    if (old == tail) return;  // a one-entry list is already in order
    list[0].next = tail;
    list[tail].next = old;
    if (p != kScLruEnd) list[p].next = kScLruEnd;
    list[old].prev = tail;
    list[tail].prev = kScLruEnd;
}

void ScLruMoveToFront(ScLruPair* list, uint32_t entry, uint8_t) {
    const uint32_t p = list[entry].prev;
    const uint32_t n = list[entry].next;
    const uint32_t old = list[0].next;
    if (old == entry || p == kScLruEnd) return;  // already the head
    list[0].next = entry;
    list[entry].next = old;
    list[p].next = n;
    list[old].prev = entry;
    list[entry].prev = kScLruEnd;
    if (n != kScLruEnd) list[n].prev = p;
}

uint32_t ScLruTail(const ScLruPair* list) {
    uint32_t last = kScLruEnd;
    for (uint32_t e = list[0].next; e != kScLruEnd; e = list[e].next) last = e;
    return last;
}
