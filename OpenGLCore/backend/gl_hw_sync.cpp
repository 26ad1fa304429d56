// Synchronisation objects of the GL back end.
#include "OpenGLCore/backend/gl_hw_sync.h"

#include <atomic>
#include <mutex>

#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_hw_surface.h"
#include "layer/hal/hw_ops.h"

namespace {

std::atomic<uint32_t> g_fences{0};

// The objects live on the process-wide device, which every context reaches
// under the device lock.
LayerContext* Device() { return __glHwAdapter().device; }

}  // namespace

int __glHwCreateStreamSyncObjects(SyncObject* objects[kGlHwStreamSyncObjects]) {
    std::lock_guard<std::mutex> lock(__glHwDeviceLock());
    for (uint32_t i = 0; i < kGlHwStreamSyncObjects; ++i) objects[i] = nullptr;
    LayerContext* device = Device();
    if (!device) return 0;
    for (uint32_t i = 0; i < kGlHwStreamSyncObjects; ++i) {
        if (CtxCreateSyncObject(device, &objects[i]) != kLayerOk || !objects[i]) {
            objects[i] = nullptr;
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
    if (!object || !device) return 1;
    CtxPollSyncObject(device, object);
    return object->marker != kSyncMarker || object->done ? 1 : 0;
}

int __glHwWaitFence(GlContext* ctx, SyncObject* object) {
    LayerStatus st;
    {
        std::lock_guard<std::mutex> lock(__glHwDeviceLock());
        LayerContext* device = Device();
        if (!object || !device) return 1;
        st = CtxWaitSyncObject(device, object);
    }
    if (st == kLayerTimeout) {
        if (ctx && ctx->os.log_warning) ctx->os.log_warning(ctx, "GL back end: a stream fence was not reached in time");
        return 0;
    }
    return 1;
}
