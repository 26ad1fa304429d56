// Synchronisation objects of the GL back end: the four objects of each
// context's streaming vertex buffer (made on the process-wide layer device),
// the process-wide count of the fences handed out, and bounded waits that
// report a timeout.
#pragma once
#include <cstdint>

struct GlContext;
struct GlHwBackEndState;
struct GlHwStreamBuffer;
struct SyncObject;

constexpr uint32_t kGlHwStreamSyncObjects = 4;

// Creates the four objects: 1, or 0 with the ones already made destroyed
// and every slot null.
int __glHwCreateStreamSyncObjects(SyncObject* objects[kGlHwStreamSyncObjects]);
void __glHwDestroyStreamSyncObjects(SyncObject* objects[kGlHwStreamSyncObjects]);

// The fences handed out so far (process-wide).
void __glHwGetFenceCounter(void*, uint32_t* out);
// The slot's second object as the next stream fence; counts it.
void __glHwNextStreamFence(GlHwStreamBuffer* slot, SyncObject** out);
// Object n (0-3) of the slot, null outside or without a slot.
SyncObject* __glHwGetStreamFence(GlHwStreamBuffer* slot, uint32_t n);
// The context's stream slot's object n (null when it has no stream buffer).
SyncObject* __glHwContextStreamFence(GlHwBackEndState* state, uint32_t n);

// Signals the object on the process-wide device: 1, or 0 without one.
int __glHwSignalFence(SyncObject* object);
// Waits for the object, bounded by the layer's poll limit: 1 when reached,
// 0 on a timeout (logged through the context's warning service).
int __glHwWaitFence(GlContext* ctx, SyncObject* object);
// Whether the object is reached, without waiting.
int __glHwPollFence(SyncObject* object);

// be.wait_last_fence (glFinish, after the finish hook submitted): a fence
// the context signals behind its last commands, submitted and waited for,
// at most `milliseconds` and the layer's poll limit: 1 when reached (or
// when the context has no device to wait on), 0 on a timeout, which is
// logged through the context's warning service. The object is made on the
// context's device at the first wait.
uint64_t __glHwWaitLastFence(GlContext* ctx, uintptr_t milliseconds, uintptr_t, uintptr_t, uintptr_t);
// Destroys that object (detach).
void __glHwDestroyFinishFence(GlHwBackEndState* state);
