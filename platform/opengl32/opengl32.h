// The OpenGL runtime stand-in: loads an installable client driver (dlopen
// of its library, or its exports given directly) and drives it as the
// runtime does: DllMain with the four reasons, the version handshake, the
// five callbacks (the fifth, present, takes the driver's present request
// and calls its DrvPresentBuffers back with the window's redirection
// surface, 0 for a window without one), pixel formats, contexts, make-current keeping the 336-entry table
// of each thread, DrvGetProcAddress and DrvSwapBuffers. Tests call the
// wgl-style functions of a Runtime and the gl* functions below, which go
// through the calling thread's table. Fault point "opengl32.<Call>" (for
// example "opengl32.MakeCurrent") fails the call before it reaches the
// driver.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/opengl32/icd_table.h"
#include "platform/win32/win32.h"

#if defined(__i386__)
#define GL32_APIENTRY __attribute__((stdcall))
#else
#define GL32_APIENTRY
#endif

namespace gl32 {

using HGLRC = ULONG_PTR;
using PROC = const void*;
using SetProcTableFn = void (*)(const void* table);

// The driver's exports, in the client-driver calling convention.
struct IcdExports {
    BOOL(GL32_APIENTRY* DllMain)(HINSTANCE, DWORD, void*);
    BOOL(GL32_APIENTRY* DrvValidateVersion)(ULONG);
    void(GL32_APIENTRY* DrvSetCallbackProcs)(int, void* const*);
    LONG(GL32_APIENTRY* DrvDescribePixelFormat)(HDC, int, UINT, PIXELFORMATDESCRIPTOR*);
    BOOL(GL32_APIENTRY* DrvSetPixelFormat)(HDC, LONG);
    ULONG_PTR(GL32_APIENTRY* DrvCreateContext)(HDC);
    ULONG_PTR(GL32_APIENTRY* DrvCreateLayerContext)(HDC, int);
    const void*(GL32_APIENTRY* DrvSetContext)(HDC, ULONG_PTR, SetProcTableFn);
    BOOL(GL32_APIENTRY* DrvReleaseContext)(ULONG_PTR);
    BOOL(GL32_APIENTRY* DrvDeleteContext)(ULONG_PTR);
    BOOL(GL32_APIENTRY* DrvShareLists)(ULONG_PTR, ULONG_PTR);
    BOOL(GL32_APIENTRY* DrvCopyContext)(ULONG_PTR, ULONG_PTR, UINT);
    const void*(GL32_APIENTRY* DrvGetProcAddress)(const char*);
    BOOL(GL32_APIENTRY* DrvSwapBuffers)(HDC);
    BOOL(GL32_APIENTRY* DrvPresentBuffers)(HDC, void*);
    BOOL(GL32_APIENTRY* DrvDescribeLayerPlane)(HDC, int, int, UINT, void*);
    BOOL(GL32_APIENTRY* DrvSwapLayerBuffers)(HDC, UINT);
};

class Runtime {
public:
    // dlopen of the driver, then process attach, the version handshake and
    // the callbacks; null (with the reason) when any step fails.
    static std::unique_ptr<Runtime> Load(const std::string& path, std::string* error);
    // The same with the exports given (a driver linked into the test).
    static std::unique_ptr<Runtime> Attach(const IcdExports& exports, std::string* error);
    // Process detach (unless Detach ran), then dlclose.
    ~Runtime();

    // The process detach of unload; its result.
    BOOL Detach();
    // Thread attach and detach of the calling thread (the loader's calls
    // for a thread that starts or ends while the driver is loaded).
    BOOL ThreadAttach();
    BOOL ThreadDetach();
    // Runs `body` on a new thread between its thread attach and detach.
    void RunOnThread(const std::function<void()>& body, bool attach = true);

    // wgl-style calls.
    int DescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR* pfd);
    BOOL SetPixelFormat(HDC dc, int format);
    HGLRC CreateContext(HDC dc);
    HGLRC CreateLayerContext(HDC dc, int plane);
    // DrvSetContext (with handle 0, DrvReleaseContext of the thread's
    // context first); on success the thread keeps the table's 336 entries.
    BOOL MakeCurrent(HDC dc, HGLRC rc);
    BOOL DeleteContext(HGLRC rc);
    BOOL ShareLists(HGLRC first, HGLRC second);
    BOOL CopyContext(HGLRC source, HGLRC destination, UINT mask);
    PROC GetProcAddress(const char* name);
    BOOL SwapBuffers(HDC dc);
    BOOL SwapLayerBuffers(HDC dc, UINT planes);
    const IcdExports& exports() const { return exports_; }

    // The redirection surface of a window (its global handle; 0: none, the
    // driver presents to the screen itself).
    void SetRedirectionSurface(HWND window, uint32_t shared_handle);
    // What the present callback received last and what it handed the
    // driver back (each present gets the next token).
    IcdPresentRequest LastPresentRequest() const;
    IcdPresentBuffers LastPresentBuffers() const;

    // The table DrvSetContext returned last on this thread (count word,
    // then the entries), null when none.
    static const void* ThreadTable();
    static HGLRC ThreadContext();
    // Calls of the five callbacks, by number.
    uint32_t CallbackCalls(int index) const;
    uint32_t set_proc_table_calls() const;

private:
    Runtime() = default;
    bool Start(std::string* error);
    void* library_ = nullptr;
    IcdExports exports_{};
    bool attached_ = false;
    friend BOOL PresentBack(HDC dc, void* data);
    mutable std::mutex present_mu_;
    std::map<HWND, uint32_t> redirection_;
    IcdPresentRequest last_request_{};
    IcdPresentBuffers last_buffers_{};
    uint64_t next_token_ = 1;
};

// The runtime the gl* functions and the callbacks belong to (the last one
// loaded or attached).
Runtime* Current();

}  // namespace gl32

// GL functions of the runtime, through the calling thread's table; with no
// table they do nothing and return 0.
namespace gl32 {
GL32_APIENTRY void glBegin(uint32_t mode);
GL32_APIENTRY void glEnd();
GL32_APIENTRY void glColor3f(float r, float g, float b);
GL32_APIENTRY void glColor4f(float r, float g, float b, float a);
GL32_APIENTRY void glVertex3f(float x, float y, float z);
GL32_APIENTRY uint32_t glGetError();
GL32_APIENTRY void glNewList(uint32_t list, uint32_t mode);
GL32_APIENTRY void glEndList();
GL32_APIENTRY void glFlush();
GL32_APIENTRY void glFinish();
// The entry of a runtime slot (0..335) of the thread's table, null when none.
const void* TableEntry(uint32_t slot);
}  // namespace gl32
