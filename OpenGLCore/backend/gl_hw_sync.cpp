// Synchronisation objects of the GL back end.
#include "OpenGLCore/backend/gl_hw_sync.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_surface.h"
#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/hal/adapter_hal.h"
#include "layer/hal/hw_ops.h"

namespace {

// Atomic because the counter functions below read and raise it without taking the device lock. It
// counts hand-outs, not signals, and wraps at 32 bits.
std::atomic<uint32_t> g_fences{0};

// The objects live on the process-wide device, which every context reaches
// under the device lock.
LayerContext* Device() { return __glHwAdapter().device; }

}  // namespace

int __glHwCreateStreamSyncObjects(SyncObject* objects[kGlHwStreamSyncObjects]) {
    std::lock_guard<std::mutex> lock(__glHwDeviceLock());
    // Every slot is cleared before the device check, so a failure without a device still leaves
    // four nulls that the destroy function can take.
    for (uint32_t i = 0; i < kGlHwStreamSyncObjects; ++i) objects[i] = nullptr;
    LayerContext* device = Device();
    if (!device) return 0;
    for (uint32_t i = 0; i < kGlHwStreamSyncObjects; ++i) {
        if (CtxCreateSyncObject(device, &objects[i]) != kLayerOk || !objects[i]) {
            objects[i] = nullptr;
            // Undoes the partial set: if object 2 fails, objects 0 and 1 are destroyed and nulled,
            // so the caller sees four objects or none.
            for (uint32_t k = 0; k < i; ++k) {
                CtxDestroySyncObject(device, objects[k]);
                objects[k] = nullptr;
            }
            return 0;
        }
    }
    return 1;
}

void __glHwDestroyStreamSyncObjects(SyncObject* objects[kGlHwStreamSyncObjects]) {
    std::lock_guard<std::mutex> lock(__glHwDeviceLock());
    LayerContext* device = Device();
    for (uint32_t i = 0; i < kGlHwStreamSyncObjects; ++i) {
        // Without a device the slots are only nulled. Nulling them also makes a second call do
        // nothing.
        if (objects[i] && device) CtxDestroySyncObject(device, objects[i]);
        objects[i] = nullptr;
    }
}

void __glHwGetFenceCounter(void*, uint32_t* out) {
    if (out) *out = g_fences.load();
}

void __glHwNextStreamFence(GlHwStreamBuffer* slot, SyncObject** out) {
    if (!out) return;
    *out = __glHwGetStreamFence(slot, 1);
    // A slot without a second object hands out null and leaves the count alone.
    if (*out) g_fences.fetch_add(1);
}

SyncObject* __glHwGetStreamFence(GlHwStreamBuffer* slot, uint32_t n) {
    return slot && n < kGlHwStreamSyncObjects ? slot->sync[n] : nullptr;
}

SyncObject* __glHwContextStreamFence(GlHwBackEndState* state, uint32_t n) {
    return n < kGlHwStreamSyncObjects ? __glHwStreamSlot(state).sync[n] : nullptr;
}

int __glHwSignalFence(SyncObject* object) {
    std::lock_guard<std::mutex> lock(__glHwDeviceLock());
    LayerContext* device = Device();
    if (!object || !device) return 0;
    return CtxSignalSyncObject(device, object) == kLayerOk ? 1 : 0;
}

int __glHwPollFence(SyncObject* object) {
    std::lock_guard<std::mutex> lock(__glHwDeviceLock());
    LayerContext* device = Device();
    // Nothing to wait on counts as reached, so a caller that polls in a loop ends.
    if (!object || !device) return 1;
    CtxPollSyncObject(device, object);
    return object->marker != kSyncMarker || object->done ? 1 : 0;
}

int __glHwWaitFence(GlContext* ctx, SyncObject* object) {
    LayerStatus st;
    {
        // The lock covers only the layer's wait. It is released before the warning service below
        // runs, so that callback is not called with the device lock held.
        std::lock_guard<std::mutex> lock(__glHwDeviceLock());
        LayerContext* device = Device();
        if (!object || !device) return 1;
        st = CtxWaitSyncObject(device, object);
    }
    // Only the timeout status gives 0; any other status returns 1.
    if (st == kLayerTimeout) {
        if (ctx && ctx->os.log_warning) ctx->os.log_warning(ctx, "GL back end: a stream fence was not reached in time");
        return 0;
    }
    return 1;
}

uint64_t __glHwWaitLastFence(GlContext* ctx, uintptr_t milliseconds, uintptr_t, uintptr_t, uintptr_t) {
    GlHwBackEndState* s = __glHwState(ctx);
    LayerContext* device = s ? s->device : nullptr;
    if (!device) return 1;
    // Made once and kept in the state for later waits. It belongs to the context's own device, not
    // the process-wide one used above, so it must be destroyed there too.
    if (!s->finish_fence && (CtxCreateSyncObject(device, &s->finish_fence) != kLayerOk || !s->finish_fence)) {
        s->finish_fence = nullptr;
        // Without an object the whole device is waited for instead.
        FlushCmdBuffer(device);
        CtxWaitIdle(device, nullptr);
        return 1;
    }
    SyncObject* fence = s->finish_fence;
    // The signal has to be queued before the flush: it then sits behind the context's last
    // commands in the submitted buffer, and reaching it means they are done.
    CtxSignalSyncObject(device, fence);
    FlushCmdBuffer(device);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    bool locked = false;
    // Two bounds apply, the poll count and the deadline. The fence is polled before the clock is
    // read, so a wait of 0 milliseconds still returns 1 when the work is already complete.
    for (ULONG polls = 0; polls < kSyncWaitPollLimit; ++polls) {
        CtxPollSyncObject(device, fence);
        if (fence->done) return 1;
        if (std::chrono::steady_clock::now() >= deadline) break;
        // A lock of the colour target returns once the chip is done with
        // the work on it (the kernel's bounded wait); the fence follows.
        if (SurfaceObject* target = s->targets.color_target; target && !locked) {
            // Set before the attempt, so the lock is tried once per call whether or not it
            // succeeds; later rounds only notify and poll.
            locked = true;
            void* at = nullptr;
            uint32_t pitch = 0;
            if (__glHwLockSurface(s, target, &at, &pitch)) __glHwUnlockSurface(s, target);
            continue;
        }
        CtxHalNotify(device, kHalNotifyWaitCode);
    }
    ctx->os.log_warning(ctx, "GL back end: the context's last commands did not complete in time");
    return 0;
}

void __glHwDestroyFinishFence(GlHwBackEndState* state) {
    // The state is used again after this: the null makes the next wait create a new object.
    if (state->finish_fence && state->device) CtxDestroySyncObject(state->device, state->finish_fence);
    state->finish_fence = nullptr;
}
