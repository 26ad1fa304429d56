// The most-recently-used ring of a generated-shader cache: nodes linked in
// a circle whose head is the most recent, the one before it the least.
#pragma once

template <typename Owner, typename Node>
void FfRingUnlink(Owner* o, Node* n) {
    if (n->next == n) {
        o->head = nullptr;
    } else {
        n->prev->next = n->next;
        n->next->prev = n->prev;
        if (o->head == n) o->head = n->next;
    }
    n->prev = n->next = n;
}

template <typename Owner, typename Node>
void FfRingPushFront(Owner* o, Node* n) {
    if (!o->head) {
        n->prev = n->next = n;
    } else {
        n->next = o->head;
        n->prev = o->head->prev;
        o->head->prev->next = n;
        o->head->prev = n;
    }
    o->head = n;
}

// The node for a key not in the ring: a slot given back after a failed
// creation (keeping its handle), else the next unused slot with a new
// handle, else the least recently used node, whose shader `release` deletes.
// The node is put at the head.
template <typename Owner, typename Node, typename Release>
Node* FfRingTake(Owner* o, Node* nodes, decltype(o->node_count) capacity, Release release) {
    Node* node;
    if (o->free_head) {
        node = &nodes[o->free_head - 1];
        o->free_head = node->next_free;
        node->next_free = 0;
    } else if (o->node_count < capacity) {
        node = &nodes[o->node_count++];
        node->handle = --o->last_handle;
    } else {
        node = o->head->prev;
        FfRingUnlink(o, node);
        release(node->handle);
        if (o->bound_handle == node->handle) o->bound_handle = 0;
    }
    FfRingPushFront(o, node);
    return node;
}

// A node whose creation failed leaves the ring for the free slots.
template <typename Owner, typename Node>
void FfRingGiveBack(Owner* o, Node* nodes, Node* node) {
    FfRingUnlink(o, node);
    node->next_free = o->free_head;
    o->free_head = static_cast<decltype(o->free_head)>(node - nodes) + 1;
    if (o->bound_handle == node->handle) o->bound_handle = 0;
}
