/*
 * Hosts an OpenGL client driver: it takes the driver's exports from a library or from the caller,
 * takes the driver through process attach, the version check and the callback table, and then
 * passes context, pixel format and swap calls on to it. Making a context current yields a table of
 * entry points, which is copied per thread, and the gl functions at the end call through that
 * copy. A present runs the other way: the driver calls the fifth callback, which answers through
 * its DrvPresentBuffers. The callbacks carry no runtime pointer, so they find it through one
 * process-wide pointer, set at start and cleared on destruction.
 */
#include "platform/opengl32/opengl32.h"

#include <dlfcn.h>

#include <atomic>
#include <thread>

#include "platform/base/fault.h"

namespace gl32 {

BOOL PresentBack(HDC dc, void* data);

namespace {

Runtime* g_current = nullptr;
// Shared by the whole process and reset by Runtime::Start, so the counts belong to the runtime
// started last.
std::atomic<uint32_t> g_callback_calls[5];
std::atomic<uint32_t> g_set_proc_table_calls{0};

thread_local const void* t_table = nullptr;
thread_local const void* t_entries[kTableSlots];  // the thread's copy of the table's entries
thread_local uint32_t t_entry_count = 0;
thread_local HGLRC t_context = 0;

// Keeps the entries the runtime takes from a table (at most 336).
void KeepTable(const void* table) {
    // The entries are copied, so a later change in the driver's table has no effect until the
    // table is set again. A count of 400 is cut to 336. A null table leaves a count of 0, which
    // makes TableEntry return null for every slot; old entries stay in the array but can't be
    // reached.
    t_table = table;
    t_entry_count = 0;
    if (!table) return;
    const auto* t = static_cast<const IcdProcTable*>(table);
    t_entry_count = t->count < kTableSlots ? t->count : kTableSlots;
    for (uint32_t k = 0; k < t_entry_count; ++k) t_entries[k] = t->entries[k];
}

// The runtime's five callbacks. Only the fifth (present) is called by a
// driver; it hands the present back to the driver's DrvPresentBuffers.
BOOL CallbackSetCurrentValue(void*) {
    ++g_callback_calls[0];
    return TRUE;
}
void* CallbackGetCurrentValue() {
    ++g_callback_calls[1];
    return nullptr;
}
ULONG_PTR CallbackGetDhglrc(ULONG_PTR rc) {
    ++g_callback_calls[2];
    return rc;
}
void* CallbackGetDdrawSurface(HDC) {
    ++g_callback_calls[3];
    return nullptr;
}
BOOL CallbackPresent(HDC dc, void* data) {
    ++g_callback_calls[4];
    // PresentBack uses the current runtime, the export and the request without testing them, so
    // all three are checked here first.
    if (plat::FaultHit("opengl32.PresentCallback") || !g_current || !g_current->exports().DrvPresentBuffers || !data)
        return FALSE;
    return PresentBack(dc, data);
}
// The order is the contract with the driver, which knows the callbacks by position. The same
// positions index g_callback_calls.
void* const kCallbacks[5] = {
    reinterpret_cast<void*>(&CallbackSetCurrentValue), reinterpret_cast<void*>(&CallbackGetCurrentValue),
    reinterpret_cast<void*>(&CallbackGetDhglrc), reinterpret_cast<void*>(&CallbackGetDdrawSurface),
    reinterpret_cast<void*>(&CallbackPresent)};

// Passed to DrvSetContext, through which the driver can install a table. It acts on the thread
// that calls it, since the kept table is per thread.
void SetProcTable(const void* table) {
    ++g_set_proc_table_calls;
    KeepTable(table);
}

template <class F>
bool Resolve(void* lib, const char* name, F* out) {
    *out = reinterpret_cast<F>(dlsym(lib, name));
    return *out != nullptr;
}

template <class F>
F Entry(uint32_t slot) {
    const void* e = TableEntry(slot);
    return reinterpret_cast<F>(const_cast<void*>(e));
}

}  // namespace

Runtime* Current() { return g_current; }

// The runtime's answer to a present request: the window's redirection
// surface, the request's adapter and private data, the next token.
BOOL PresentBack(HDC dc, void* data) {
    Runtime* r = g_current;
    // The answer is built and recorded under the lock, but the driver is called after it is
    // dropped. Otherwise a driver that presents again from inside DrvPresentBuffers would deadlock
    // on present_mu_.
    IcdPresentBuffers b{};
    {
        std::lock_guard<std::mutex> lock(r->present_mu_);
        const auto& request = *static_cast<const IcdPresentRequest*>(data);
        r->last_request_ = request;
        auto it = r->redirection_.find(WindowFromDC(dc));
        b.shared_handle = it != r->redirection_.end() ? it->second : 0;
        b.luid_low = request.luid_low;
        b.luid_high = request.luid_high;
        // Each present uses up a token, even when the driver then reports failure.
        b.token = r->next_token_++;
        b.private_data = request.private_data;
        r->last_buffers_ = b;
    }
    return r->exports().DrvPresentBuffers(dc, &b);
}

std::unique_ptr<Runtime> Runtime::Load(const std::string& path, std::string* error) {
    // RTLD_NOW makes unresolved symbols fail here instead of at a first call later. RTLD_LOCAL
    // keeps the driver's symbols out of the lookups of libraries loaded afterwards.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        if (error) *error = dlerror();
        return nullptr;
    }
    IcdExports e{};
    // The chain stops at the first export not found, and the load is then given up as a whole.
    bool ok = Resolve(lib, "DllMain", &e.DllMain) && Resolve(lib, "DrvValidateVersion", &e.DrvValidateVersion) &&
              Resolve(lib, "DrvSetCallbackProcs", &e.DrvSetCallbackProcs) &&
              Resolve(lib, "DrvDescribePixelFormat", &e.DrvDescribePixelFormat) &&
              Resolve(lib, "DrvSetPixelFormat", &e.DrvSetPixelFormat) &&
              Resolve(lib, "DrvCreateContext", &e.DrvCreateContext) &&
              Resolve(lib, "DrvCreateLayerContext", &e.DrvCreateLayerContext) &&
              Resolve(lib, "DrvSetContext", &e.DrvSetContext) &&
              Resolve(lib, "DrvReleaseContext", &e.DrvReleaseContext) &&
              Resolve(lib, "DrvDeleteContext", &e.DrvDeleteContext) &&
              Resolve(lib, "DrvShareLists", &e.DrvShareLists) && Resolve(lib, "DrvCopyContext", &e.DrvCopyContext) &&
              Resolve(lib, "DrvGetProcAddress", &e.DrvGetProcAddress) &&
              Resolve(lib, "DrvSwapBuffers", &e.DrvSwapBuffers) &&
              Resolve(lib, "DrvPresentBuffers", &e.DrvPresentBuffers) &&
              Resolve(lib, "DrvDescribeLayerPlane", &e.DrvDescribeLayerPlane) &&
              Resolve(lib, "DrvSwapLayerBuffers", &e.DrvSwapLayerBuffers);
    if (!ok) {
        if (error) *error = "an export of the driver is missing";
        dlclose(lib);
        return nullptr;
    }
    std::unique_ptr<Runtime> r(new Runtime);
    // From here the Runtime owns the library. If Start fails, its destructor closes it, so no
    // dlclose is needed on that path.
    r->library_ = lib;
    r->exports_ = e;
    if (!r->Start(error)) return nullptr;
    return r;
}

// Start calls DllMain, DrvValidateVersion and DrvSetCallbackProcs without a null test, so the
// caller has to fill in at least these.
std::unique_ptr<Runtime> Runtime::Attach(const IcdExports& exports, std::string* error) {
    std::unique_ptr<Runtime> r(new Runtime);
    r->exports_ = exports;
    if (!r->Start(error)) return nullptr;
    return r;
}

bool Runtime::Start(std::string* error) {
    for (auto& c : g_callback_calls) c = 0;
    g_set_proc_table_calls = 0;
    // Set before the driver's DllMain runs, so Current() already works during process attach.
    g_current = this;
    if (!exports_.DllMain(reinterpret_cast<HINSTANCE>(this), 1, nullptr)) {
        if (error) *error = "process attach failed";
        g_current = nullptr;
        return false;
    }
    // Set only once process attach has succeeded. If the version is then refused, destroying the
    // Runtime still sends the matching detach; if attach itself failed, none is sent.
    attached_ = true;
    if (!exports_.DrvValidateVersion(2)) {
        if (error) *error = "the driver refused version 2";
        return false;
    }
    exports_.DrvSetCallbackProcs(5, kCallbacks);
    return true;
}

BOOL Runtime::Detach() {
    if (!attached_) return TRUE;
    // Cleared before the driver is called, so the destructor doesn't detach a second time after an
    // explicit Detach. Only the calling thread's table and context are dropped.
    attached_ = false;
    KeepTable(nullptr);
    t_context = 0;
    return exports_.DllMain(reinterpret_cast<HINSTANCE>(this), 0, nullptr);
}

Runtime::~Runtime() {
    // Detach has to come before dlclose, because it calls DllMain inside the library.
    Detach();
    if (g_current == this) g_current = nullptr;
    if (library_) dlclose(library_);
}

BOOL Runtime::ThreadAttach() { return exports_.DllMain(reinterpret_cast<HINSTANCE>(this), 2, nullptr); }
BOOL Runtime::ThreadDetach() {
    KeepTable(nullptr);
    t_context = 0;
    return exports_.DllMain(reinterpret_cast<HINSTANCE>(this), 3, nullptr);
}

void Runtime::RunOnThread(const std::function<void()>& body, bool attach) {
    // The new thread starts with no table and no context. Capturing by reference works because the
    // join below keeps the caller's frame alive until the thread ends.
    std::thread t([&] {
        if (attach) ThreadAttach();
        body();
        if (attach) ThreadDetach();
    });
    t.join();
}

int Runtime::DescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR* pfd) {
    return exports_.DrvDescribePixelFormat(dc, format, size, pfd);
}

BOOL Runtime::SetPixelFormat(HDC dc, int format) {
    if (plat::FaultHit("opengl32.SetPixelFormat")) return FALSE;
    // Called with no descriptor, the driver just returns how many formats it has. Formats count
    // from 1, so with 24 of them the valid range is 1 to 24.
    int count = exports_.DrvDescribePixelFormat(dc, 0, 0, nullptr);
    if (format < 1 || format > count) {
        SetLastError(2000);
        return FALSE;
    }
    if (!Win32SetDcPixelFormat(dc, format)) return FALSE;
    return exports_.DrvSetPixelFormat(dc, format);
}

HGLRC Runtime::CreateContext(HDC dc) {
    if (plat::FaultHit("opengl32.CreateContext")) return 0;
    return exports_.DrvCreateContext(dc);
}
HGLRC Runtime::CreateLayerContext(HDC dc, int plane) { return exports_.DrvCreateLayerContext(dc, plane); }

BOOL Runtime::MakeCurrent(HDC dc, HGLRC rc) {
    if (plat::FaultHit("opengl32.MakeCurrent")) return FALSE;
    if (rc == 0) {
        // If the driver refuses the release, the thread keeps its context and table, and the call
        // fails.
        if (t_context && !exports_.DrvReleaseContext(t_context)) return FALSE;
        const void* table = exports_.DrvSetContext(dc, 0, &SetProcTable);
        t_context = 0;
        KeepTable(table);
        return table ? TRUE : FALSE;
    }
    const void* table = exports_.DrvSetContext(dc, rc, &SetProcTable);
    // On failure t_context keeps its earlier value. On success the returned table replaces
    // whatever the driver installed through SetProcTable during the call.
    if (!table) return FALSE;
    KeepTable(table);
    t_context = rc;
    return TRUE;
}

BOOL Runtime::DeleteContext(HGLRC rc) {
    BOOL ok = exports_.DrvDeleteContext(rc);
    // Forgets the context only when it is current on the calling thread; the per-thread state of
    // other threads is out of reach here.
    if (ok && rc == t_context) {
        t_context = 0;
        KeepTable(nullptr);
    }
    return ok;
}
BOOL Runtime::ShareLists(HGLRC first, HGLRC second) { return exports_.DrvShareLists(first, second); }
BOOL Runtime::CopyContext(HGLRC source, HGLRC destination, UINT mask) {
    return exports_.DrvCopyContext(source, destination, mask);
}
PROC Runtime::GetProcAddress(const char* name) { return exports_.DrvGetProcAddress(name); }
BOOL Runtime::SwapBuffers(HDC dc) { return exports_.DrvSwapBuffers(dc); }
BOOL Runtime::SwapLayerBuffers(HDC dc, UINT planes) {
    return exports_.DrvSwapLayerBuffers ? exports_.DrvSwapLayerBuffers(dc, planes) : FALSE;
}

void Runtime::SetRedirectionSurface(HWND window, uint32_t shared_handle) {
    std::lock_guard<std::mutex> lock(present_mu_);
    // A handle of 0 removes the entry. PresentBack then reports 0 for this window, as for one that
    // never had a surface.
    if (shared_handle)
        redirection_[window] = shared_handle;
    else
        redirection_.erase(window);
}
IcdPresentRequest Runtime::LastPresentRequest() const {
    std::lock_guard<std::mutex> lock(present_mu_);
    return last_request_;
}
IcdPresentBuffers Runtime::LastPresentBuffers() const {
    std::lock_guard<std::mutex> lock(present_mu_);
    return last_buffers_;
}

const void* Runtime::ThreadTable() { return t_table; }
HGLRC Runtime::ThreadContext() { return t_context; }
uint32_t Runtime::CallbackCalls(int index) const { return index >= 0 && index < 5 ? g_callback_calls[index].load() : 0; }
uint32_t Runtime::set_proc_table_calls() const { return g_set_proc_table_calls; }

// The count is 0 while no table is kept, so this one test covers both a missing table and a slot
// past its end.
const void* TableEntry(uint32_t slot) { return slot < t_entry_count ? t_entries[slot] : nullptr; }

// Slots of the OpenGL 1.1 table.
GL32_APIENTRY void glBegin(uint32_t mode) {
    // The number is the function's slot in the table. With no table or an empty slot the call does
    // nothing, and the other gl functions here follow the same pattern.
    if (auto f = Entry<void(GL32_APIENTRY*)(uint32_t)>(7)) f(mode);
}
GL32_APIENTRY void glEnd() {
    if (auto f = Entry<void(GL32_APIENTRY*)()>(43)) f();
}
GL32_APIENTRY void glColor3f(float r, float g, float b) {
    if (auto f = Entry<void(GL32_APIENTRY*)(float, float, float)>(13)) f(r, g, b);
}
GL32_APIENTRY void glColor4f(float r, float g, float b, float a) {
    if (auto f = Entry<void(GL32_APIENTRY*)(float, float, float, float)>(29)) f(r, g, b, a);
}
GL32_APIENTRY void glVertex3f(float x, float y, float z) {
    if (auto f = Entry<void(GL32_APIENTRY*)(float, float, float)>(136)) f(x, y, z);
}
GL32_APIENTRY uint32_t glGetError() {
    auto f = Entry<uint32_t(GL32_APIENTRY*)()>(261);
    // Without a current table this returns 0, the same value as GL_NO_ERROR, so a caller can't
    // tell the two cases apart.
    return f ? f() : 0;
}
GL32_APIENTRY void glNewList(uint32_t list, uint32_t mode) {
    if (auto f = Entry<void(GL32_APIENTRY*)(uint32_t, uint32_t)>(0)) f(list, mode);
}
GL32_APIENTRY void glEndList() {
    if (auto f = Entry<void(GL32_APIENTRY*)()>(1)) f();
}
GL32_APIENTRY void glFlush() {
    if (auto f = Entry<void(GL32_APIENTRY*)()>(217)) f();
}
GL32_APIENTRY void glFinish() {
    if (auto f = Entry<void(GL32_APIENTRY*)()>(216)) f();
}

}  // namespace gl32
