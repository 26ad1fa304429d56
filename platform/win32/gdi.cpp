// The window side of the stand-in: windows owned by threads, window,
// memory and display device contexts, bitmaps, the pixel format of a DC,
// window hooks, loadable modules with their export tables (gdi32), and the
// current display mode.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/base/fault.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"

// Models windows, classes, device contexts, bitmaps, hooks and modules as heap objects whose
// pointers are the handles. Window, DC, bitmap and hook handles are looked up in the sets of one
// shared state before they are read through, so a handle whose object is gone fails in the lookup.
// Links between objects are plain pointers, and destroying an object clears or forbids the links
// that lead to it. Modules are found through a table of exports, which ResetGdi fills with the
// gdi32 defaults. One recursive mutex guards all of this and is released before hook procedures
// run.
struct Win32Class;

// The pixel format sits in the window and not in its DCs, so all of them share it and it outlasts
// each one. own_dc belongs to the window, although it is also listed among the live objects.
// window_class is not owned; the class cannot be unregistered while the window counts in it.
struct Win32Window {
    DWORD thread_id;
    int width, height;
    int pixel_format = 0;
    Win32Class* window_class = nullptr;  // null for a window of Win32CreateWindow
    DWORD style = 0;
    struct Win32Gdi* own_dc = nullptr;   // the window's own DC (CS_OWNDC), made by the first GetDC
};

// desc is a copy of the caller's structure with its name pointer turned to the string held here.
// windows counts the live windows made from the class and blocks UnregisterClassA while it is not
// 0.
struct Win32Class {
    WNDCLASSA desc;
    std::string name;
    size_t windows = 0;
};

struct Win32Resource {
    uint16_t id;
};

// One structure serves DCs and bitmaps, and type decides which fields mean something. window and
// bitmap are links without ownership: DestroyWindow and DeleteObject set them to null in every
// object that still points to what they delete.
struct Win32Gdi {
    DWORD type;               // OBJ_DC, OBJ_MEMDC, OBJ_BITMAP
    HWND window = nullptr;    // window DC
    Win32Gdi* bitmap = nullptr;  // memory DC's selected bitmap
    int pixel_format = 0;     // memory or display DC
    int width = 0, height = 0, bits = 0;  // bitmap
    std::string device;       // display DC: the device it was made for
};

struct Win32Hook {
    int id;
    HOOKPROC proc;
    DWORD thread_id;
};

// Stays allocated after the last FreeLibrary with refs at 0, and the next LoadLibraryA of the name
// returns the same pointer.
struct Win32Module {
    std::string name;
    int refs = 0;
};

namespace {

// Classes are keyed by name and module together, so two modules can each register the same name.
// loaded is the sum of all modules' refs, which is why the two always change together. The
// unique_ptr entries keep their addresses as the maps grow, so raw pointers to them can be handed
// out.
struct GdiState {
    std::recursive_mutex mu;
    std::set<Win32Window*> windows;
    std::set<Win32Gdi*> objects;
    std::set<Win32Hook*> hooks;
    std::map<std::pair<std::string, HINSTANCE>, std::unique_ptr<Win32Class>> classes;
    std::map<std::string, std::unique_ptr<Win32Module>> modules;
    std::map<std::string, std::map<std::string, FARPROC>> exports;
    size_t loaded = 0;
    DWORD mode_width = 1024, mode_height = 768, mode_bits = 32;
};

GdiState& State() {
    static GdiState* s = new GdiState;
    return *s;
}

// gdi32's pixel-format and swap entries.
int GdiDescribePixelFormatEntry(HDC, int, UINT, PIXELFORMATDESCRIPTOR*) { return 0; }
// Goes through Win32SetDcPixelFormat, so its set-once rule and fault point also hold for callers
// that fetch this entry with GetProcAddress.
BOOL GdiSetPixelFormatEntry(HDC dc, int format) { return Win32SetDcPixelFormat(dc, format); }
BOOL GdiSwapBuffersEntry(HDC) { return TRUE; }

// Starts from the D3DKMT thunks and adds the pixel-format and swap entries. They are stored as a
// generic pointer type, so a caller must cast each back to its real signature before calling it.
std::map<std::string, FARPROC> DefaultGdi32() {
    std::map<std::string, FARPROC> table = win32_internal::KmtExports();
    table["GdiDescribePixelFormat"] = reinterpret_cast<FARPROC>(&GdiDescribePixelFormatEntry);
    table["GdiSetPixelFormat"] = reinterpret_cast<FARPROC>(&GdiSetPixelFormatEntry);
    table["GdiSwapBuffers"] = reinterpret_cast<FARPROC>(&GdiSwapBuffersEntry);
    return table;
}

// Lowers ASCII letters and drops one trailing .dll, so GDI32.DLL and gdi32 give the same key. A
// directory in the name is kept, so a full path does not match the bare name. A name that is just
// .dll stays as it is.
std::string ModuleKey(const char* name) {
    std::string n;
    for (const char* p = name; *p; ++p) n += static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p + 32 : *p);
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".dll") == 0) n.resize(n.size() - 4);
    return n;
}

// The caller holds the mutex. The object is listed at once, since an unlisted one would fail each
// liveness check and be missed by ResetGdi.
Win32Gdi* NewObject(GdiState& s, DWORD type) {
    auto* o = new Win32Gdi;
    o->type = type;
    s.objects.insert(o);
    return o;
}

// Compares the address only and never reads the object, so it can be asked about a pointer that
// has been deleted. The answer holds as long as the caller keeps the mutex.
bool LiveObject(GdiState& s, Win32Gdi* o) { return o && s.objects.count(o); }
bool LiveWindow(GdiState& s, HWND w) { return w && s.windows.count(w); }

}  // namespace

// Thread 0 stands for the calling thread. Without a class the window has no window procedure and
// no DC of its own, so each GetDC makes a new one.
HWND Win32CreateWindow(DWORD thread_id, int width, int height) {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    auto* w = new Win32Window{thread_id ? thread_id : GetCurrentThreadId(), width, height};
    s.windows.insert(w);
    return w;
}

BOOL DestroyWindow(HWND window) {
    if (plat::FaultHit("win32.DestroyWindow")) return FALSE;
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    // Erasing by address is also the test that the window is live; nothing is read through the
    // handle before it succeeds.
    if (!s.windows.erase(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (window->own_dc) {
        // The window's own DC leaves the set before it is deleted, or the loop below would read
        // freed memory.
        s.objects.erase(window->own_dc);
        delete window->own_dc;
    }
    for (Win32Gdi* o : s.objects)
        if (o->window == window) o->window = nullptr;  // its DCs stay until released, without a window
    // Must come before the delete, and must not be skipped: a count left too high would keep the
    // class from ever being unregistered.
    if (window->window_class) --window->window_class->windows;
    delete window;
    return TRUE;
}

// The stock icon is one static object that is never freed, so repeated calls give the same
// pointer. An identifier other than this one, or a module that is not null, gives null.
HICON LoadIconA(HINSTANCE module, uint16_t id) {
    static Win32Resource logo{kIdiWinLogo};
    return !module && id == kIdiWinLogo ? &logo : nullptr;
}

HCURSOR LoadCursorA(HINSTANCE module, uint16_t id) {
    static Win32Resource arrow{kIdcArrow};
    return !module && id == kIdcArrow ? &arrow : nullptr;
}

ATOM RegisterClassA(const WNDCLASSA* window_class) {
    if (!window_class || !window_class->lpszClassName || plat::FaultHit("win32.RegisterClassA")) return 0;
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    // Indexing makes an empty slot for a new key, so a filled slot means that this name is already
    // registered for this module.
    auto& slot = s.classes[{window_class->lpszClassName, window_class->hInstance}];
    if (slot) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    slot = std::make_unique<Win32Class>(Win32Class{*window_class, window_class->lpszClassName, 0});
    // The copied structure still points to the caller's string, which may go away after the call.
    // It is redirected only now, when the name has reached its final place, because moving a short
    // string can move its characters.
    slot->desc.lpszClassName = slot->name.c_str();
    // The new slot is already counted, so the first class gets 0xC001. The atom is not stored:
    // classes are looked up by name and module.
    return static_cast<ATOM>(0xC000 + s.classes.size());
}

BOOL UnregisterClassA(LPCSTR class_name, HINSTANCE module) {
    if (!class_name || plat::FaultHit("win32.UnregisterClassA")) return FALSE;
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    auto it = s.classes.find({class_name, module});
    if (it == s.classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // Windows hold a plain pointer to their class, so erasing it now would leave them dangling.
    if (it->second->windows) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    s.classes.erase(it);
    return TRUE;
}

// The module must be the one the class was registered with. Title, position, parent, menu and
// extended style are ignored, and the window procedure gets no creation messages.
HWND CreateWindowExA(DWORD, LPCSTR class_name, LPCSTR, DWORD style, int, int, int width, int height, HWND, HMENU,
                     HINSTANCE module, LPVOID) {
    if (!class_name || plat::FaultHit("win32.CreateWindowExA")) return nullptr;
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    auto it = s.classes.find({class_name, module});
    if (it == s.classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return nullptr;
    }
    auto* w = new Win32Window{GetCurrentThreadId(), width, height};
    w->window_class = it->second.get();
    w->style = style;
    ++w->window_class->windows;
    s.windows.insert(w);
    return w;
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

DWORD Win32WindowStyle(HWND window) {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    return LiveWindow(s, window) ? window->style : 0;
}

WNDPROC Win32WindowProc(HWND window) {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    return LiveWindow(s, window) && window->window_class ? window->window_class->desc.lpfnWndProc : nullptr;
}

bool Win32IsClassRegistered(const char* class_name, HINSTANCE module) {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    return class_name && s.classes.count({class_name, module});
}

BOOL IsWindow(HWND window) {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    return LiveWindow(s, window) ? TRUE : FALSE;
}

// A dead window gives 0 and leaves *process_id untouched. A live one reports the current process
// whichever thread owns it.
DWORD GetWindowThreadProcessId(HWND window, LPDWORD process_id) {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    if (!LiveWindow(s, window)) return 0;
    if (process_id) *process_id = GetCurrentProcessId();
    return window->thread_id;
}

// Both pointers must be valid; they are written only for a live window, whose size is the one
// given when it was made.
BOOL Win32GetClientSize(HWND window, int* width, int* height) {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    if (!LiveWindow(s, window)) return FALSE;
    *width = window->width;
    *height = window->height;
    return TRUE;
}

HDC GetDC(HWND window) {
    if (plat::FaultHit("win32.GetDC")) return nullptr;
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    if (!LiveWindow(s, window)) return nullptr;
    // With CS_OWNDC the first call makes the DC and later calls return the same one. Other windows
    // get a new DC from each call, to be given back with ReleaseDC. A null window is not taken as
    // the whole screen and gives null.
    const bool own = window->window_class && (window->window_class->desc.style & CS_OWNDC);
    if (own && window->own_dc) return window->own_dc;
    Win32Gdi* dc = NewObject(s, OBJ_DC);
    dc->window = window;
    if (own) window->own_dc = dc;
    return dc;
}

int ReleaseDC(HWND window, HDC dc) {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    // A window given here must be the DC's own; null accepts whichever it has. After DestroyWindow
    // the DC's link is null, so it can be released only with a null window.
    if (!LiveObject(s, dc) || dc->type != OBJ_DC || (window && dc->window != window)) return 0;
    if (dc->window && dc->window->own_dc == dc) return 1;  // a window's own DC lives as long as the window
    s.objects.erase(dc);
    delete dc;
    return 1;
}

HWND WindowFromDC(HDC dc) {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    return LiveObject(s, dc) && dc->type == OBJ_DC ? dc->window : nullptr;
}

DWORD GetObjectType(HGDIOBJ object) {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    return LiveObject(s, object) ? object->type : 0;
}

HDC CreateCompatibleDC(HDC dc) {
    if (plat::FaultHit("win32.CreateCompatibleDC")) return nullptr;
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    // The given DC is checked but nothing is taken from it. The new one starts with no bitmap and
    // pixel format 0.
    if (dc && !LiveObject(s, dc)) return nullptr;
    return NewObject(s, OBJ_MEMDC);
}

HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init) {
    if (plat::FaultHit("win32.CreateDCA")) return nullptr;
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    // The type is the same as for a window's DC, but window stays null, and that makes the
    // pixel-format calls use the DC's own field. Of the arguments just the device name is kept,
    // with null stored as an empty string.
    Win32Gdi* dc = NewObject(s, OBJ_DC);
    dc->device = device ? device : "";
    return dc;
}

std::string Win32DcDeviceName(HDC dc) {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    return LiveObject(s, dc) ? dc->device : std::string();
}

BOOL DeleteDC(HDC dc) {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    if (!LiveObject(s, dc) || dc->type == OBJ_BITMAP) return FALSE;
    if (dc->window && dc->window->own_dc == dc) return FALSE;  // goes with its window
    s.objects.erase(dc);
    delete dc;
    return TRUE;
}

// Records size and depth only; no pixels are allocated. The bitmap lives until DeleteObject or
// ResetGdi.
HBITMAP Win32CreateBitmap(int width, int height, int bits_per_pixel) {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    Win32Gdi* b = NewObject(s, OBJ_BITMAP);
    b->width = width;
    b->height = height;
    b->bits = bits_per_pixel;
    return b;
}

// Returns the bitmap selected before, so null means either failure or that there was none.
// Selecting passes no ownership, and the same bitmap may be in several memory DCs at once.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    if (!LiveObject(s, dc) || dc->type != OBJ_MEMDC || !LiveObject(s, object) || object->type != OBJ_BITMAP)
        return nullptr;
    Win32Gdi* old = dc->bitmap;
    dc->bitmap = object;
    return old;
}

HGDIOBJ GetCurrentObject(HDC dc, DWORD type) {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    if (!LiveObject(s, dc) || type != OBJ_BITMAP || dc->type != OBJ_MEMDC) return nullptr;
    return LiveObject(s, dc->bitmap) ? dc->bitmap : nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    if (!LiveObject(s, object) || object->type != OBJ_BITMAP) return FALSE;
    // A bitmap can be deleted while it is still selected. It is taken out of each DC that holds it
    // first, so GetCurrentObject then gives null for them.
    for (Win32Gdi* o : s.objects)
        if (o->bitmap == object) o->bitmap = nullptr;
    s.objects.erase(object);
    delete object;
    return TRUE;
}

int GetPixelFormat(HDC dc) {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    if (!LiveObject(s, dc) || dc->type == OBJ_BITMAP) return 0;
    // A window's DCs all report the format kept in the window, including those made after it was
    // set. A DC whose window is gone falls back to its own field.
    if (dc->type == OBJ_DC && dc->window) return dc->window->pixel_format;
    return dc->pixel_format;
}

BOOL Win32SetDcPixelFormat(HDC dc, int format) {
    if (plat::FaultHit("win32.SetPixelFormat")) return FALSE;
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    if (!LiveObject(s, dc) || dc->type == OBJ_BITMAP || format <= 0) return FALSE;
    // The reference picks the place that GetPixelFormat reads. After format 3 is set, setting 3
    // again succeeds and 5 fails, also through another DC of the same window.
    int& current = dc->type == OBJ_DC && dc->window ? dc->window->pixel_format : dc->pixel_format;
    if (current != 0 && current != format) return FALSE;  // set once
    current = format;
    return TRUE;
}

// Thread 0 means the calling thread here, not all threads, and the module is ignored. The same
// procedure can be installed more than once; each hook is a separate object and is called
// separately.
HHOOK SetWindowsHookExA(int id, HOOKPROC proc, HINSTANCE module, DWORD thread_id) {
    if (!proc || plat::FaultHit("win32.SetWindowsHookExA")) return nullptr;
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    auto* h = new Win32Hook{id, proc, thread_id ? thread_id : GetCurrentThreadId()};
    s.hooks.insert(h);
    return h;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    if (plat::FaultHit("win32.UnhookWindowsHookEx")) return FALSE;
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    if (!s.hooks.erase(hook)) return FALSE;
    delete hook;
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK, int, WPARAM, LPARAM) { return 0; }

// Calls the WH_CALLWNDPROC hooks of the window's thread and returns how many there were. They run
// on the calling thread, and the window's own procedure is not called. Their order is that of the
// hook objects' addresses, not of installation.
int Win32SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    std::vector<HOOKPROC> procs;
    {
        GdiState& s = State();
        std::lock_guard<std::recursive_mutex> lock(s.mu);
        if (!LiveWindow(s, window)) return 0;
        for (Win32Hook* h : s.hooks)
            if (h->id == WH_CALLWNDPROC && h->thread_id == window->thread_id) procs.push_back(h->proc);
    }
    CWPSTRUCT msg{lparam, wparam, message, window};
    // The mutex is free by now, so a procedure may use this API, even to remove hooks. The list
    // was copied beforehand, so a hook removed during the loop is still called this time.
    for (HOOKPROC p : procs) p(0, 0, reinterpret_cast<LPARAM>(&msg));
    return static_cast<int>(procs.size());
}

HMODULE LoadLibraryA(LPCSTR name) {
    if (!name || plat::FaultHit("win32.LoadLibraryA")) return nullptr;
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    std::string key = ModuleKey(name);
    // A module exists here if it has an export table; no file is looked for. Loading it again
    // returns the same pointer with one more reference.
    if (!s.exports.count(key)) return nullptr;
    auto& m = s.modules[key];
    if (!m) m = std::make_unique<Win32Module>(Win32Module{key, 0});
    ++m->refs;
    ++s.loaded;
    return m.get();
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (!module || !name || plat::FaultHit("win32.GetProcAddress")) return nullptr;
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    // The exports are looked up afresh on each call, so one added or removed after the module was
    // loaded takes effect at once. Pointers fetched earlier are not affected.
    auto it = s.exports.find(module->name);
    if (it == s.exports.end()) return nullptr;
    auto e = it->second.find(name);
    return e == it->second.end() ? nullptr : e->second;
}

BOOL FreeLibrary(HMODULE module) {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    // The module is read without a liveness check, which works because modules are never deleted,
    // not even by ResetGdi. Freeing one with no references left fails and keeps loaded from going
    // below the true sum.
    if (!module || module->refs <= 0) return FALSE;
    --module->refs;
    --s.loaded;
    return TRUE;
}

void Win32RemoveModuleExport(const char* module, const char* name) {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    s.exports[ModuleKey(module)].erase(name);
}

// Names pass through ModuleKey, so GDI32.dll and gdi32 are one table. Adding an export to an
// unknown module creates its table, and LoadLibraryA can then find it. An existing entry of the
// same name is replaced.
void Win32AddModuleExport(const char* module, const char* name, FARPROC entry) {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    s.exports[ModuleKey(module)][name] = entry;
}

BOOL EnumDisplaySettingsA(LPCSTR device, DWORD mode, DEVMODEA* devmode) {
    if (!devmode || device || mode != ENUM_CURRENT_SETTINGS || plat::FaultHit("win32.EnumDisplaySettingsA"))
        return FALSE;
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    // The caller's dmSize is put back after the structure is cleared. The fields not set below
    // read as 0, and the refresh rate is fixed, unlike the size and depth, which
    // Win32SetDisplayMode changes.
    WORD size = devmode->dmSize;
    std::memset(devmode, 0, sizeof *devmode);
    devmode->dmSize = size;
    devmode->dmBitsPerPel = s.mode_bits;
    devmode->dmPelsWidth = s.mode_width;
    devmode->dmPelsHeight = s.mode_height;
    devmode->dmDisplayFrequency = 60;
    return TRUE;
}

void Win32SetDisplayMode(DWORD width, DWORD height, DWORD bits_per_pixel) {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    s.mode_width = width;
    s.mode_height = height;
    s.mode_bits = bits_per_pixel;
}

size_t Win32LiveWindows() {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    return s.windows.size();
}

size_t Win32LiveClasses() {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    return s.classes.size();
}

// Counts each object that is not a bitmap, so a window's own DC counts for as long as the window
// lives, even after ReleaseDC.
size_t Win32LiveDcs() {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    size_t n = 0;
    for (Win32Gdi* o : s.objects) n += o->type != OBJ_BITMAP;
    return n;
}

size_t Win32LiveHooks() {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    return s.hooks.size();
}

// Counts outstanding loads, not distinct modules: loading gdi32 twice gives 2 until one is freed.
size_t Win32LoadedModules() {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    return s.loaded;
}

namespace win32_internal {

void ResetGdi() {
    GdiState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    for (Win32Window* w : s.windows) delete w;
    // This also deletes the windows' own DCs, as they are in this set. Deleting a window does not
    // delete its DC, so none is freed twice.
    for (Win32Gdi* o : s.objects) delete o;
    for (Win32Hook* h : s.hooks) delete h;
    s.windows.clear();
    s.objects.clear();
    s.hooks.clear();
    s.classes.clear();
    for (auto& m : s.modules) m.second->refs = 0;  // modules stay, so old handles stay valid
    s.loaded = 0;
    // Dropping all tables undoes exports added or removed since the last reset. Modules other than
    // gdi32 then cannot be loaded until they are given exports again.
    s.exports.clear();
    s.exports["gdi32"] = DefaultGdi32();
    s.mode_width = 1024;
    s.mode_height = 768;
    s.mode_bits = 32;
}

}  // namespace win32_internal
