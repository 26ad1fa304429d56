/*
 * Implements pbuffers as hidden windows: each record owns a window of a private class, a list of
 * the DCs handed out for it and, through the window, a drawable with the color buffers. The
 * records form one process-wide list, and a handle is valid only while its record is on it.
 * Creation goes from class to window, list entry, pixel format and drawable; destruction releases
 * texture images, drawable, DCs, window and class use in that order. Texture binding goes out
 * through the current context's methods, and the two functions at the end describe a pbuffer to
 * the texture code. The process lock guards the lists and is taken again by nested helpers.
 */
#include "OpenGLCore/icd/icd_pbuffer.h"

#include "OpenGLCore/icd/icd_context.h"
#include "OpenGLCore/icd/icd_process.h"
#include "OpenGLCore/objects/gl_tex_pbuffer.h"

const char* const kWglPbufferClassName = "OGL_PBuffer";

namespace {

// The DC, query and destroy calls report their errors under this name as well, and the attribute
// call reports under the bind name.
const char* const kCreateName = "wglCreatePbufferARB";
const char* const kBindName = "wglBindTexImageARB";

constexpr uint32_t kGlTextureCubeMap = 0x8513, kGlTexture1D = 0x0DE0, kGlTexture2D = 0x0DE1;
constexpr uint32_t kGlRgb = 0x1907, kGlRgba = 0x1908;
// Worked through: 0x207D is 8317, and 8317 + 25752 = 34069 = 0x8515. The six faces are consecutive
// in both numberings, so one offset serves them all.
constexpr int kWglToGlFace = 25752;  // WGL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + this = GL_TEXTURE_CUBE_MAP_POSITIVE_X

// Guarded by the process lock.
WglPbuffer* g_pbuffers = nullptr;
// Pbuffers that hold the window class; the class is registered on the step from 0 to 1 and
// unregistered on the step from 1 to 0.
uint32_t g_class_uses = 0;

// Holds the process lock for a scope.
struct ProcessLock {
    // Scopes nest on one thread: wglDestroyPbufferARB holds the lock while RemovePbuffer takes it
    // again. The lock therefore has to be re-entrant, and is free only after the outermost scope
    // ends.
    ProcessLock() { __wglEnterLock(); }
    ~ProcessLock() { __wglLeaveLock(); }
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;
};

LRESULT PbufferWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(window, message, wparam, lparam);
}

int RegisterPbufferClass() {
    ProcessLock lock;
    // When the registration fails the count stays 0, so the next creation tries it again. The
    // error is already set here, and the caller only has to free its record.
    if (g_class_uses == 0) {
        WNDCLASSA c{};
        // Each window gets a DC of its own that keeps its state, so repeated GetDC calls on one
        // pbuffer window yield the same DC.
        c.style = CS_OWNDC;
        c.lpfnWndProc = &PbufferWindowProc;
        c.hInstance = __wglInstance();
        c.hIcon = LoadIconA(nullptr, kIdiWinLogo);
        c.hCursor = LoadCursorA(nullptr, kIdcArrow);
        c.lpszClassName = kWglPbufferClassName;
        if (!RegisterClassA(&c)) {
            __wglSetLastError(kCreateName, kWglErrNoMemory);
            return -1;
        }
    }
    ++g_class_uses;
    return 0;
}

// FALSE only when the class had to be unregistered and could not be; the
// use then stays counted, so that the class still registered is not
// registered a second time.
BOOL UnregisterPbufferClass() {
    ProcessLock lock;
    // An unmatched call leaves the unsigned count at 0 and does not wrap it.
    if (g_class_uses == 0) return TRUE;
    // Windows refuses to unregister a class that still has a window, so callers destroy the window
    // first. With two uses the class is kept and the count just drops to 1.
    if (g_class_uses == 1 && !UnregisterClassA(kWglPbufferClassName, __wglInstance())) return FALSE;
    --g_class_uses;
    return TRUE;
}

// Inserts behind the head, which stays in place: A, B plus C becomes A, C, B. For an empty list
// p->next is not written, so it must already be null or the walks would run on past the record.
void AddPbuffer(WglPbuffer* p) {
    ProcessLock lock;
    if (!g_pbuffers) {
        g_pbuffers = p;
        return;
    }
    p->next = g_pbuffers->next;  // second place
    g_pbuffers->next = p;
}

void RemovePbuffer(WglPbuffer* p) {
    ProcessLock lock;
    // q points at the link and not at the record, so the head needs no case of its own. A record
    // that is not listed changes nothing, and freeing is left to the caller.
    for (WglPbuffer** q = &g_pbuffers; *q; q = &(*q)->next) {
        if (*q == p) {
            *q = p->next;
            return;
        }
    }
}

// The lock is released on return, so a caller that wants to use the entry, and not just test it
// for null, must hold the lock itself.
WglPbufferDC* FindPbufferDC(WglPbuffer* p, HDC dc) {
    ProcessLock lock;
    for (WglPbufferDC* e = p->dcs; e; e = e->next)
        if (e->dc == dc) return e;
    return nullptr;
}

// FALSE when the entry cannot be allocated (the DC is then not listed).
BOOL AddPbufferDC(WglPbuffer* p, HDC dc) {
    ProcessLock lock;
    // A DC is listed once however often it is handed out, so a single RemovePbufferDC takes it off
    // the list.
    if (FindPbufferDC(p, dc)) return TRUE;
    auto* e = static_cast<WglPbufferDC*>(__wglHeapAlloc(sizeof(WglPbufferDC)));
    if (!e) return FALSE;
    e->dc = dc;
    e->next = p->dcs;
    p->dcs = e;
    return TRUE;
}

// Only drops the list entry; giving the DC back to Windows is the caller's part.
BOOL RemovePbufferDC(WglPbuffer* p, HDC dc) {
    ProcessLock lock;
    for (WglPbufferDC** q = &p->dcs; *q; q = &(*q)->next) {
        if ((*q)->dc == dc) {
            WglPbufferDC* e = *q;
            *q = e->next;
            __wglHeapFree(e);
            return TRUE;
        }
    }
    return FALSE;
}

// Must run before the window is destroyed, because ReleaseDC needs p->window. Each entry is
// unlinked before it is freed, so the list holds no freed entry at any step.
void ReleaseAllDCs(WglPbuffer* p) {
    ProcessLock lock;
    while (WglPbufferDC* e = p->dcs) {
        p->dcs = e->next;
        ReleaseDC(p->window, e->dc);
        __wglHeapFree(e);
    }
}

WglPbuffer* Lookup(HPBUFFER handle, const char* name) {
    WglPbuffer* p = __wglFindPbuffer(handle);
    if (!p) __wglSetLastError(name, kWglErrInvalidHandle);
    return p;
}

// Compares addresses and does not look into gl, so it may be given a pointer to a context that has
// since been deleted. It takes no lock: the callers hold the process lock, which keeps the answer
// true while they act on it.
bool LiveGlContext(GlContext* gl) {
    for (WglRenderContext* rc = __wglContextList(); rc; rc = rc->next)
        if (rc->gl == gl) return true;
    return false;
}

// A live context whose textures are the given namespace, null when none.
GlContext* SharingContext(const void* textures) {
    // Contexts that share textures carry the same namespace pointer, so comparing pointers is
    // enough. Records without a GL context are skipped.
    for (WglRenderContext* rc = __wglContextList(); rc; rc = rc->next)
        if (rc->gl && rc->gl->ns.textures == textures) return rc->gl;
    return nullptr;
}

// The thread's real GL context, null when only the null context is current.
GlContext* CurrentGl() {
    GlContext* ctx = __glGetCurrentContext();
    return ctx && ctx != __wglNullContext() ? ctx : nullptr;
}

// Gives one buffer's image back, through the context that bound it or, when that is gone, through
// one sharing its textures. A buffer with no binder recorded counts as released and yields TRUE.
BOOL ReleaseTexImage(WglPbuffer* p, WglDrawable* d, int buffer) {
    int slot;
    if (buffer == kWglFrontLeft) slot = 0;
    else if (buffer == kWglBackLeft) slot = 1;
    else {
        __wglSetLastError(kBindName, kWglErrInvalidData);
        return FALSE;
    }
    GlTexImageBuffer& record = d->texture_binding[slot];
    // May point at a deleted context. The test below therefore asks LiveGlContext before it reads
    // bound->ns; the other order would read freed memory.
    GlContext* bound = record.context;
    // The public call takes WGL buffer names while the context methods take GL ones: slot 1
    // becomes kGlBackLeft.
    const int code = slot ? kGlBackLeft : kGlFrontLeft;
    // A context at the binder's address that no longer uses the texture's
    // namespace is another context.
    if (!bound || !LiveGlContext(bound) || (record.texture && bound->ns.textures != record.textures)) {
        // The binder is gone, but the texture may live on in a context that
        // shared its namespace: that context takes the image back, or the
        // texture forgets the buffer, which goes with the pbuffer.
        GlContext* sharer = record.texture ? SharingContext(record.textures) : nullptr;
        // The texture is told to forget the buffer both when no context shares the namespace and
        // when the one found refuses the release. In either case no texture should keep pointing
        // into a drawable that may be destroyed next.
        if (!sharer || !sharer->methods.release_tex_image(sharer, p, code)) __glForgetTexImage(&record);
        // With the record cleared, a later release of this buffer finds no binder and succeeds
        // without touching a context.
        record = {};
        return TRUE;
    }
    // The context that bound the image releases it, not the caller's.
    if (!bound->methods.release_tex_image(bound, p, code)) {
        __wglSetLastError(kBindName, kWglErrInvalidOperation);
        return FALSE;
    }
    return TRUE;
}

void ReleasePbufferTexImages(WglPbuffer* p, WglDrawable* d) {
    // Without a texture format wglBindTexImageARB refuses to bind, so there is nothing to give
    // back.
    if (p->texture_format == kWglNoTexture) return;
    if (d->texture_binding[0].context) ReleaseTexImage(p, d, kWglFrontLeft);
    // Slot 1 is offered for binding only on double-buffered drawables, see DescribeImage. The
    // results are ignored here, since destruction goes on whether or not a release succeeded.
    if (d->config.double_buffered && d->texture_binding[1].context) ReleaseTexImage(p, d, kWglBackLeft);
}

// Undoes a creation from its window on: window, class use, list entry, record.
void UndoCreation(WglPbuffer* p, bool listed) {
    // The order matters: DCs need the window, and the class cannot be unregistered while the
    // window exists. No drawable is undone, because the callers get here only when none was made.
    ReleaseAllDCs(p);
    DestroyWindow(p->window);
    UnregisterPbufferClass();
    if (listed) RemovePbuffer(p);
    __wglHeapFree(p);
}

// Second half of creation: the window's DC with the pixel format.
BOOL AttachPbufferWindow(WglPbuffer* p, HDC* out) {
    HDC dc = GetDC(p->window);
    if (!dc) {
        __wglSetLastError(kCreateName, 0);
        return FALSE;
    }
    PIXELFORMATDESCRIPTOR pfd{};
    const WglGdiEntries& gdi = __wglGdi();
    // The descriptor itself is discarded; the call only proves that the format exists for this DC
    // before it is set. The entry pointer is tested before it is called. On failure the DC is
    // released here, since it is not yet on the pbuffer's list.
    if (!__wglDescribePixelFormat(dc, p->pixel_format, sizeof pfd, &pfd) || !gdi.set ||
        !gdi.set(dc, p->pixel_format)) {
        ReleaseDC(p->window, dc);
        __wglSetLastError(kCreateName, kWglErrInvalidPixelFormat);
        return FALSE;
    }
    *out = dc;
    return TRUE;
}

bool ValidTextureTarget(int target) {
    return target == kWglTextureCubeMap || target == kWglTexture1D || target == kWglTexture2D;
}

// Destroys a listed pbuffer; `forced` (process detach) goes on when its
// window has no drawable left, so that nothing stays behind.
BOOL DestroyPbuffer(WglPbuffer* p, bool forced) {
    WglDrawable* d = p->window ? __wglFindWindowDrawable(p->window) : nullptr;
    if (!forced && !d) return FALSE;  // no window, or a window without a drawable
    if (d) {
        // The binding records lie inside the drawable, so the images have to be released before it
        // is destroyed.
        ReleasePbufferTexImages(p, d);
        __wglDestroyWindowDrawable(d);
    }
    ReleaseAllDCs(p);
    if (p->window) {
        // Windows lets only the thread that created a window destroy it, so an ordinary call from
        // another thread ends here with FALSE. A forced call goes on and drops the record.
        if (!DestroyWindow(p->window) && !forced) return FALSE;
        p->window = nullptr;  // a second try finds no window
    }
    // If the class stays registered, an ordinary call leaves the record listed with a null window,
    // and the forced pass at detach is what removes it.
    if (!UnregisterPbufferClass() && !forced) return FALSE;
    RemovePbuffer(p);
    __wglHeapFree(p);
    return TRUE;
}

}  // namespace

WglPbuffer* __wglFindPbuffer(HPBUFFER handle) {
    ProcessLock lock;
    // The handle is the record's address, but it is compared with listed records and not
    // dereferenced, so a stale or made-up value yields null. The result stays valid only as long
    // as the caller holds the process lock.
    for (WglPbuffer* p = g_pbuffers; p; p = p->next)
        if (p->self == handle && handle) return p;
    return nullptr;
}

WglPbuffer* __wglFindPbufferByDC(HDC dc) {
    ProcessLock lock;
    if (!dc) return nullptr;
    // Finds only DCs that are still listed: after wglReleasePbufferDCARB the same DC no longer
    // leads to its pbuffer.
    for (WglPbuffer* p = g_pbuffers; p; p = p->next)
        if (FindPbufferDC(p, dc)) return p;
    return nullptr;
}

BOOL __wglDescribePbufferTexture(WglDrawable* d, HDC dc) {
    WglPbuffer* p = __wglFindPbufferByDC(dc);
    // A DC that belongs to no pbuffer is not an error; the drawable is left as it was.
    if (!p) return TRUE;
    auto* t = static_cast<WglRenderTextureDesc*>(__wglHeapAlloc(sizeof(WglRenderTextureDesc)));
    if (!t) {
        __wglSetLastError("DrvSetContext", kWglErrNoMemory);
        return FALSE;
    }
    t->enabled = p->texture_format != kWglNoTexture;
    t->reserved_byte = 0;
    // Without a texture format the remaining members are not written, so readers have to test
    // enabled first.
    if (t->enabled) {
        // A target that is neither cube map nor 1D is described as 2D. That includes an invalid
        // one, which a creation with an attribute error leaves in the record.
        t->target = p->texture_target == kWglTextureCubeMap ? kGlTextureCubeMap
                    : p->texture_target == kWglTexture1D    ? kGlTexture1D
                                                            : kGlTexture2D;
        t->mipmap = static_cast<uint32_t>(p->mipmap_texture);
        t->internal_format = p->texture_format == kWglTextureRgb ? kGlRgb : kGlRgba;
        // The record keeps the WGL face and the description the GL one, so 0x207D is stored as
        // 0x8515. wglSetPbufferAttribARB applies the same offset when it updates this copy.
        t->face = static_cast<uint32_t>(p->cube_map_face + kWglToGlFace);
        t->level = static_cast<uint32_t>(p->mipmap_level);
    }
    d->render_texture = t;
    return TRUE;
}

void* __wglGetWindowBuffer(HANDLE handle, uint32_t buffer) {
    ProcessLock lock;
    WglPbuffer* p = __wglFindPbuffer(static_cast<HPBUFFER>(handle));
    if (!p || p->texture_format == kWglNoTexture) return nullptr;
    WglDrawable* d = __wglFindWindowDrawable(p->window);
    if (!d) return nullptr;
    if (buffer == static_cast<uint32_t>(kGlFrontLeft)) return d->buffers.buffer[0];
    if (buffer == static_cast<uint32_t>(kGlBackLeft)) return d->buffers.buffer[1];
    return nullptr;
}

// The DC argument is ignored. Up to the window each failure frees what was made so far by hand;
// from AddPbuffer on, UndoCreation does it.
WGLAPI HPBUFFER wglCreatePbufferARB(HDC, int format, int width, int height, const int* attributes) {
    if (format == 0) {
        __wglSetLastError(kCreateName, kWglErrInvalidPixelFormat);
        return nullptr;
    }
    if (width < 1 || height < 1) {
        __wglSetLastError(kCreateName, kWglErrInvalidData);
        return nullptr;
    }
    // Several fields, among them dcs, next and mipmap_level, are not assigned below, and the list
    // walks depend on null links, so the memory has to arrive zeroed.
    auto* p = static_cast<WglPbuffer*>(__wglHeapAlloc(sizeof(WglPbuffer)));
    if (!p) {
        __wglSetLastError(kCreateName, kWglErrNoMemory);
        return nullptr;
    }
    if (RegisterPbufferClass() != 0) {
        __wglHeapFree(p);
        return nullptr;
    }
    // A popup without border or caption has a client area equal to its window size, so the buffers
    // get exactly width by height. It is created without WS_VISIBLE and so does not appear on the
    // screen.
    p->window = CreateWindowExA(0, kWglPbufferClassName, nullptr, WS_POPUP | WS_DISABLED, 0, 0, width, height,
                                nullptr, nullptr, __wglInstance(), nullptr);
    if (!p->window) {
        UnregisterPbufferClass();
        __wglSetLastError(kCreateName, kWglErrNoMemory);
        __wglHeapFree(p);
        return nullptr;
    }
    p->self = p;
    p->pixel_format = format;
    p->width = width;
    p->height = height;
    p->texture_format = kWglNoTexture;
    p->texture_target = kWglNoTexture;
    p->cube_map_face = kWglCubeMapPositiveX;
    // Attribute errors do not stop the creation; their code is set last,
    // so that the calls of the creation do not overwrite it.
    bool attribute_error = false;
    // Name and value pairs ended by a zero name; a null list means no attributes. An unknown name
    // is noted as an error and its value skipped.
    for (const int* a = attributes; a && a[0] != 0; a += 2) {
        switch (a[0]) {
        case kWglPbufferLargest: p->largest = a[1]; break;
        case kWglTextureFormat: p->texture_format = a[1]; break;
        case kWglTextureTarget: p->texture_target = a[1]; break;
        case kWglMipmapTexture: p->mipmap_texture = a[1] != 0; break;
        default: attribute_error = true; break;
        }
    }
    // The range test relies on RGB, RGBA and no-texture being consecutive values, 0x2075 to
    // 0x2077.
    if (p->texture_format < kWglTextureRgb || p->texture_format > kWglNoTexture) {
        attribute_error = true;
    } else if (p->texture_format == kWglNoTexture) {
        // Without a format the other texture attributes have no meaning, so a requested cube map
        // target reads back as kWglNoTexture from the query.
        p->texture_target = kWglNoTexture;
        p->mipmap_texture = 0;
    } else if (!ValidTextureTarget(p->texture_target)) {
        // The default target is not a valid one, so naming a format without a target also ends
        // here: the pbuffer is still created, and the error code is set.
        attribute_error = true;
    }
    AddPbuffer(p);
    HDC dc = nullptr;
    if (!AttachPbufferWindow(p, &dc)) {
        UndoCreation(p, true);
        return nullptr;
    }
    ProcessLock lock;
    GlDrawableConfig config{};
    PIXELFORMATDESCRIPTOR pfd{};
    __wglDescribePixelFormat(dc, format, sizeof pfd, &pfd);
    __wglConfigFromDescriptor(pfd, format, &config);
    WglDrawable* d = nullptr;
    // The drawable is made only once the DC is listed, so a failure of either leaves no drawable
    // behind for UndoCreation.
    if (!AddPbufferDC(p, dc) || !(d = __wglFindOrCreateDrawable(dc, p->window, nullptr, config, 1))) {
        __wglSetLastError(kCreateName, kWglErrNoMemory);
        UndoCreation(p, true);
        return nullptr;
    }
    ++d->uses;  // the pbuffer's own: the drawable lives as long as its window
    if (attribute_error) __wglSetLastError(kCreateName, kWglErrInvalidData);
    // Both steps need a real current context, since the buffers are released through its methods.
    // With none, or only the null context, they are skipped.
    if (GlContext* gl = CurrentGl()) {
        if (d->config_changed) d->config_changed(d);
        gl->methods.release_drawable(gl, &d->buffers);
    }
    return p;
}

WGLAPI HDC wglGetPbufferDCARB(HPBUFFER handle) {
    ProcessLock lock;
    WglPbuffer* p = Lookup(handle, kCreateName);
    if (!p) return nullptr;
    HDC dc = GetDC(p->window);
    if (!dc) {
        __wglSetLastError(kCreateName, 0);
        return nullptr;
    }
    // Listing the DC is what lets the release call accept it and destruction give it back. If it
    // cannot be listed it is released at once, so that it does not leak.
    if (!AddPbufferDC(p, dc)) {
        ReleaseDC(p->window, dc);
        __wglSetLastError(kCreateName, kWglErrNoMemory);
        return nullptr;
    }
    return dc;
}

WGLAPI int wglReleasePbufferDCARB(HPBUFFER handle, HDC dc) {
    ProcessLock lock;
    WglPbuffer* p = Lookup(handle, kCreateName);
    if (!p) return FALSE;
    // Refuses a DC that was not handed out for this pbuffer, and one that has already been
    // released.
    if (!FindPbufferDC(p, dc)) {
        __wglSetLastError(kCreateName, kWglErrDcNotFound);
        return FALSE;
    }
    ReleaseDC(p->window, dc);
    RemovePbufferDC(p, dc);
    return TRUE;
}

WGLAPI BOOL wglDestroyPbufferARB(HPBUFFER handle) {
    ProcessLock lock;
    WglPbuffer* p = Lookup(handle, kCreateName);
    return p ? DestroyPbuffer(p, false) : FALSE;
}

void __wglDestroyAllPbuffers() {
    // The loop ends because a forced DestroyPbuffer has no early return before RemovePbuffer: each
    // pass takes the head off the list.
    ProcessLock lock;
    while (g_pbuffers) DestroyPbuffer(g_pbuffers, true);
}

WGLAPI BOOL wglQueryPbufferARB(HPBUFFER handle, int attribute, int* value) {
    ProcessLock lock;
    WglPbuffer* p = Lookup(handle, kCreateName);
    if (!p) return FALSE;
    int v;
    switch (attribute) {
    case kWglPbufferWidth: v = p->width; break;
    case kWglPbufferHeight: v = p->height; break;
    case kWglPbufferLost: v = p->lost; break;
    case kWglTextureFormat: v = p->texture_format; break;
    case kWglTextureTarget: v = p->texture_target; break;
    case kWglMipmapTexture: v = p->mipmap_texture; break;
    case kWglMipmapLevel: v = p->mipmap_level; break;
    case kWglCubeMapFace: v = p->cube_map_face; break;
    // An unknown attribute is rejected before value is looked at, and on any failure *value keeps
    // its old content.
    default: __wglSetLastError(kCreateName, kWglErrInvalidData); return FALSE;
    }
    if (!value) {
        __wglSetLastError(kCreateName, kWglErrInvalidData);
        return FALSE;
    }
    *value = v;
    return TRUE;
}

WGLAPI BOOL wglBindTexImageARB(HPBUFFER handle, int buffer) {
    ProcessLock lock;
    WglPbuffer* p = Lookup(handle, kBindName);
    if (!p) return FALSE;
    WglDrawable* d = __wglFindWindowDrawable(p->window);
    // A missing drawable, a pbuffer without texture format and a refusal by the context all fall
    // through to the invalid operation error at the end. A bad buffer name has its own code.
    if (d) {
        if (buffer != kWglFrontLeft && buffer != kWglBackLeft) {
            __wglSetLastError(kBindName, kWglErrInvalidData);
            return FALSE;
        }
        if (p->texture_format != kWglNoTexture) {
            GlContext* gl = CurrentGl();
            // With no real context current the call succeeds but binds nothing.
            if (!gl) return TRUE;
            if (gl->methods.bind_tex_image(gl, p, buffer == kWglFrontLeft ? kGlFrontLeft : kGlBackLeft)) return TRUE;
        }
    }
    __wglSetLastError(kBindName, kWglErrInvalidOperation);
    return FALSE;
}

WGLAPI BOOL wglReleaseTexImageARB(HPBUFFER handle, int buffer) {
    ProcessLock lock;
    WglPbuffer* p = Lookup(handle, kBindName);
    if (!p) return FALSE;
    WglDrawable* d = __wglFindWindowDrawable(p->window);
    if (!d) {
        __wglSetLastError(kBindName, kWglErrInvalidOperation);
        return FALSE;
    }
    // The caller needs no current context, as the release goes through the context recorded at the
    // binding.
    return ReleaseTexImage(p, d, buffer);
}

WGLAPI BOOL wglSetPbufferAttribARB(HPBUFFER handle, const int* attributes) {
    ProcessLock lock;
    WglPbuffer* p = Lookup(handle, kBindName);
    if (!p) return FALSE;
    WglDrawable* d = __wglFindWindowDrawable(p->window);
    // Pairs are applied one at a time, and an error does not take back the earlier ones: a level
    // of 2 followed by a bad face returns FALSE with the level already at 2.
    for (const int* a = attributes; a && a[0] != 0; a += 2) {
        if (a[0] != kWglMipmapLevel && a[0] != kWglCubeMapFace) {
            __wglSetLastError(kBindName, kWglErrInvalidData);
            return FALSE;
        }
        if (p->texture_format == kWglNoTexture) {
            __wglSetLastError(kBindName, kWglErrInvalidOperation);
            return FALSE;
        }
        // Relies on the six faces being consecutive, 0x207D to 0x2082.
        if (a[0] == kWglCubeMapFace && (a[1] < kWglCubeMapPositiveX || a[1] > kWglCubeMapNegativeZ)) {
            __wglSetLastError(kBindName, kWglErrInvalidData);
            return FALSE;
        }
        if (a[0] == kWglMipmapLevel) p->mipmap_level = a[1];
        else p->cube_map_face = a[1];
        // The drawable holds its own copy of these values once __wglDescribePbufferTexture has
        // run, so both have to change. Before that the record is enough, because the description
        // is filled from it.
        if (d && d->render_texture) {
            const BOOL held = __wglWaitDrawableMutex(d->mutex);
            if (a[0] == kWglMipmapLevel) d->render_texture->level = static_cast<uint32_t>(a[1]);
            else d->render_texture->face = static_cast<uint32_t>(a[1] + kWglToGlFace);
            if (held) __wglReleaseDrawableMutex(d->mutex);
        }
    }
    return TRUE;
}

WGLAPI BOOL wglMakeContextCurrentARB(HDC draw_dc, HDC read_dc, ULONG_PTR handle) {
    const char* const kName = "wglMakeContextCurrentARB";
    if (!__wglLoaded() || !__wglEnsureThread()) return FALSE;
    if (handle == 0) return IcdReleaseContext(0);
    // The exact handle names the context.
    WglRenderContext* rc = __wglFindContext(handle);
    if (!rc) {
        __wglSetLastError(kName, kWglErrInvalidHandle);
        return FALSE;
    }
    // The formats are gathered before the process lock is taken. The own member describes the
    // context's pixel format on the draw DC, next to the formats the two DCs really have.
    WglFormats formats{};
    formats.draw_format = GetPixelFormat(draw_dc);
    __wglDescribeInto(draw_dc, formats.draw_format, &formats.draw);
    formats.read_format = GetPixelFormat(read_dc);
    __wglDescribeInto(read_dc, formats.read_format, &formats.read);
    __wglDescribeInto(draw_dc, rc->pixel_format, &formats.own);
    ProcessLock lock;
    // Nothing is done when this thread already has the context current on the same DCs. A null
    // rc->read stands for reading from the draw DC, so it matches only when both arguments are
    // equal.
    if (rc->current && rc->owner == GetCurrentThreadId() && rc->gl == __glGetCurrentContext() && rc->draw &&
        rc->draw->dc == draw_dc &&
        ((!rc->read && draw_dc == read_dc) || (rc->read && rc->read->dc == read_dc)))
        return TRUE;
    GlThreadRecord* record = __wglThreadRecord();
    // The thread's previous context has to be released first; if that fails, the new one is not
    // touched.
    if (record && !__wglReleaseCurrent(record)) return FALSE;
    // Counted before the switch and taken back if it fails, so a failed call leaves the count
    // unchanged.
    ++__glMakeCurrentCount;
    // A read DC equal to the draw DC is passed as null, the form that the test for an already
    // current context expects.
    if (!wglDrvCliSetContext(draw_dc, read_dc == draw_dc ? nullptr : read_dc, handle, formats)) {
        --__glMakeCurrentCount;
        return FALSE;
    }
    return TRUE;
}

WGLAPI HDC wglGetCurrentReadDCARB() {
    ProcessLock lock;
    GlContext* gl = CurrentGl();
    WglRenderContext* rc = gl ? gl->os.rc : nullptr;
    return rc && rc->read ? rc->read->dc : nullptr;
}

size_t __wglPbufferCount() {
    ProcessLock lock;
    size_t n = 0;
    // Counts every listed record, including one whose window is already gone after a failed
    // destruction.
    for (WglPbuffer* p = g_pbuffers; p; p = p->next) ++n;
    return n;
}

uint32_t __wglPbufferClassUses() {
    ProcessLock lock;
    return g_class_uses;
}

namespace {

// The texture side's view of a pbuffer buffer; false for a pbuffer without
// a drawable or texture format.
bool DescribeImage(void* pbuffer, int buffer, GlPbufferImage* out) {
    auto* p = static_cast<WglPbuffer*>(pbuffer);
    WglDrawable* d = p ? __wglFindWindowDrawable(p->window) : nullptr;
    if (!d || p->texture_format == kWglNoTexture) return false;
    *out = {};
    out->target = p->texture_target == kWglTextureCubeMap ? kGlTextureCubeMap
                  : p->texture_target == kWglTexture1D    ? kGlTexture1D
                                                          : kGlTexture2D;
    out->internal_format = p->texture_format == kWglTextureRgb ? kGlRgb : kGlRgba;
    out->width = static_cast<uint32_t>(p->width);
    out->height = static_cast<uint32_t>(p->height);
    out->mipmap = p->mipmap_texture ? 1 : 0;
    // Here the face is an index from 0 to 5 and not a GL name: 0x2080 - 0x207D = 3.
    out->face = static_cast<uint32_t>(p->cube_map_face - kWglCubeMapPositiveX);
    out->pbuffer = p;
    out->drawable = d;
    out->buffer = buffer;
    // A back buffer is offered only on a double-buffered drawable. Otherwise record stays null
    // from the reset above, and the function returns false. The record is the slot that
    // ReleaseTexImage reads.
    if (buffer == kGlFrontLeft) out->record = &d->texture_binding[0];
    else if (buffer == kGlBackLeft && d->config.double_buffered) out->record = &d->texture_binding[1];
    return out->record != nullptr;
}

}  // namespace

int __wglBindPbufferImage(GlContext* ctx, void* pbuffer, int buffer) {
    GlPbufferImage image;
    // The image is not initialized until DescribeImage fills it, so the texture call must stay
    // behind the &&. A pbuffer that cannot be described gives 0.
    return DescribeImage(pbuffer, buffer, &image) && __glBindTexImage(ctx, &image) ? 1 : 0;
}

int __wglReleasePbufferImage(GlContext* ctx, void* pbuffer, int buffer) {
    GlPbufferImage image;
    return DescribeImage(pbuffer, buffer, &image) && __glReleaseTexImage(ctx, &image) ? 1 : 0;
}
