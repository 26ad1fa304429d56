// Files and file mappings inside the sandbox directory. A caller's path is
// resolved by plat::SandboxResolve (which refuses ".." and device paths);
// symbolic links are not followed, neither as the file nor as a directory on
// the way, so a path can never lead out of the sandbox.
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/base/fault.h"
#include "platform/base/sandbox.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"

namespace {

// Opens, writes, maps and deletes files through one table of handles, where the kind tells files
// from mappings, and one table of mapped views. A name goes through ResolveInside before the file
// is touched; a file handle then leads to a mapping handle, and that to a view. Each stage holds a
// resource of its own (a descriptor, a duplicate of it, a mapping of pages), so the handles may be
// closed in either order while a view is in use. One mutex guards both tables and is held across
// the system calls on their entries.
struct FileObject {
    enum Kind { File, Mapping } kind;
    int fd;
    bool readable;
    bool writable;
    uint64_t size;  // mapping size
};

// Views are kept by start address with their length, which munmap needs. next_handle only moves
// forward and ResetFiles leaves it alone, so a handle closed earlier is not found again under a
// new object.
struct FileState {
    std::mutex mu;
    std::map<uintptr_t, FileObject> handles;
    std::map<uintptr_t, size_t> views;
    uintptr_t next_handle = 0x1000;
};

FileState& State() {
    static FileState* s = new FileState;
    return *s;
}

// ELOOP is what open reports when O_NOFOLLOW meets a symbolic link, so a link as the file itself
// comes out as access denied. Codes not listed become ERROR_GEN_FAILURE.
DWORD ErrnoToError(int e) {
    switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_GEN_FAILURE;
    }
}

// Gives the path with its links resolved, or an empty string when realpath fails, for instance
// because the directory does not exist. Callers must test for empty before comparing prefixes.
std::string RealDir(const std::string& path) {
    char buf[PATH_MAX];
    if (!realpath(path.c_str(), buf)) return std::string();
    return buf;
}

// Resolves a caller's path to a host path inside the sandbox whose
// directories are real directories under the sandbox root (no links).
bool ResolveInside(LPCWSTR name, std::string* host, DWORD* error) {
    if (!name || !*name) {
        *error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    std::string caller = win32_internal::Utf16ToUtf8(name);
    std::string resolved;
    if (!plat::SandboxResolve(caller, &resolved)) {
        *error = ERROR_BAD_PATHNAME;
        return false;
    }
    std::string root = plat::SandboxRoot();
    std::string real_root = RealDir(root);
    if (real_root.empty() || resolved.compare(0, root.size(), root) != 0) {
        *error = ERROR_BAD_PATHNAME;
        return false;
    }
    size_t slash = resolved.rfind('/');
    // A file directly in the root has its last slash at root.size() and passes. Its directory is
    // then the root itself, which the check further down accepts as a case of its own.
    if (slash == std::string::npos || slash < root.size()) {
        *error = ERROR_BAD_PATHNAME;
        return false;
    }
    // The drive directory (<root>/C) exists as a drive does.
    std::string rel = resolved.substr(root.size() + 1);
    size_t first = rel.find('/');
    // For C/dir/a.txt the first slash is at 1, so <root>/C is made on demand. The result is
    // ignored: an existing directory is the usual case, and a real failure shows up in the lstat
    // below. Deeper directories are not made and must exist already.
    if (first == 1 && rel[0] >= 'A' && rel[0] <= 'Z') mkdir((root + "/" + rel.substr(0, 1)).c_str(), 0700);
    std::string dir = resolved.substr(0, slash);
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) {
        *error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    // realpath follows links: the parent must still be below the root.
    std::string real_dir = RealDir(dir);
    // The slash added to the root matters: with a root of /tmp/box, /tmp/box/C passes but
    // /tmp/box2 does not.
    if (real_dir.empty() ||
        (real_dir != real_root && real_dir.compare(0, real_root.size() + 1, real_root + "/") != 0)) {
        *error = ERROR_ACCESS_DENIED;
        return false;
    }
    // The last component is joined without being resolved, so a link there is still a link when
    // the callers see it. They handle it themselves: CreateFileW with lstat and O_NOFOLLOW,
    // DeleteFileW by unlinking the link and not its target.
    std::string leaf = resolved.substr(slash + 1);
    *host = real_dir + "/" + leaf;
    return true;
}

// The caller holds the mutex. The table takes over the descriptor in obj; CloseHandle or
// ResetFiles closes it.
HANDLE AddHandle(FileState& s, const FileObject& obj) {
    uintptr_t h = s.next_handle;
    s.next_handle += 4;
    s.handles.emplace(h, obj);
    return reinterpret_cast<HANDLE>(h);
}

// A handle of the other kind is treated like an unknown one, so a mapping cannot be written to and
// a file cannot be mapped directly. The pointer points into the table: use it only while the mutex
// is held.
FileObject* FindHandle(FileState& s, HANDLE h, FileObject::Kind kind) {
    auto it = s.handles.find(reinterpret_cast<uintptr_t>(h));
    if (it == s.handles.end() || it->second.kind != kind) return nullptr;
    return &it->second;
}

}  // namespace

// The sharing mode and the attributes are accepted but have no effect. Arguments are checked
// before the path is resolved, so a bad disposition fails without making a drive directory.
// Failure returns INVALID_HANDLE_VALUE, not null.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD attributes, HANDLE template_file) {
    if (security || template_file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (plat::FaultHit("win32.CreateFileW")) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    bool readable = (access & (GENERIC_READ | GENERIC_ALL)) != 0;
    bool append = (access & FILE_APPEND_DATA) != 0;
    bool writable = (access & (GENERIC_WRITE | GENERIC_ALL)) != 0 || append;
    int flags = O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : 0);
    // Access with neither read nor write still opens the file read-only, but the handle is
    // recorded as not readable, so CreateFileMappingW refuses it. FILE_APPEND_DATA alone counts as
    // writable and gives O_WRONLY with O_APPEND, so writes land at the end.
    flags |= readable && writable ? O_RDWR : writable ? O_WRONLY : O_RDONLY;
    switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
        if (!writable) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        flags |= O_TRUNC;
        break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    std::string host;
    DWORD error = 0;
    if (!ResolveInside(name, &host, &error)) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    // This has to be found out before open, since O_CREAT would make the file exist either way.
    // Refusing what is not a regular file here also keeps open from waiting on a FIFO that has no
    // writer.
    bool existed = false;
    {
        struct stat st {};
        existed = lstat(host.c_str(), &st) == 0;
        if (existed && !S_ISREG(st.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
    }
    int fd = open(host.c_str(), flags, 0600);
    if (fd < 0) {
        SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : ErrnoToError(errno));
        return INVALID_HANDLE_VALUE;
    }
    FileState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    // The access rights are stored with the handle because WriteFile and CreateFileMappingW check
    // them there and not on the descriptor. The size is used by mappings alone.
    HANDLE h = AddHandle(s, FileObject{FileObject::File, fd, readable, writable, 0});
    // Windows reports an existing file on CREATE_ALWAYS / OPEN_ALWAYS this way.
    SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                         : 0);
    return h;
}

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, void* security, DWORD disposition, DWORD attributes,
                   HANDLE template_file) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string wide;
    // Each byte becomes one UTF-16 unit of the same value, so 0xE9 becomes U+00E9. Without the
    // cast to unsigned char, a signed char would extend its sign and give 0xFFE9.
    for (const char* p = name; *p; ++p) wide += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return CreateFileW(wide.c_str(), access, share, security, disposition, attributes, template_file);
}

// The count is set to 0 first and filled in only when all bytes are written. A write of 0 bytes
// succeeds even with null data, provided the handle is writable.
BOOL WriteFile(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, void* overlapped) {
    if (written) *written = 0;
    if (overlapped || (!data && bytes)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (plat::FaultHit("win32.WriteFile")) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    FileState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    FileObject* f = FindHandle(s, file, FileObject::File);
    if (!f || !f->writable) {
        SetLastError(f ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const char* p = static_cast<const char*>(data);
    DWORD done = 0;
    // write may take fewer bytes than asked or be interrupted by a signal, so the loop goes on
    // from what is done. The mutex stays held, which keeps the descriptor from being closed midway
    // and calls from mixing their pieces.
    while (done < bytes) {
        ssize_t n = write(f->fd, p + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastError(ErrnoToError(errno));
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    return TRUE;
}

HANDLE CreateFileMappingW(HANDLE file, void* security, DWORD protect, DWORD size_high, DWORD size_low,
                          LPCWSTR name) {
    if (security || name) {  // named and attributed mappings are not modelled
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (protect != PAGE_READONLY && protect != PAGE_READWRITE) {  // no executable mappings
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (plat::FaultHit("win32.CreateFileMappingW")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    FileState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    FileObject* f = FindHandle(s, file, FileObject::File);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const bool rw = protect == PAGE_READWRITE;
    // A mapping needs a readable file even when it is read-only, and a read/write one needs both
    // rights, as a shared writable mmap requires a descriptor opened O_RDWR.
    if (!f->readable || (rw && !f->writable)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    struct stat st {};
    if (fstat(f->fd, &st) != 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return nullptr;
    }
    // The two halves form one 64-bit size: high 1 and low 0 is 4 GiB. Zero stands for the file's
    // present size, so an empty file with no size given has nothing to map and fails.
    uint64_t size = (static_cast<uint64_t>(size_high) << 32) | size_low;
    const uint64_t file_size = static_cast<uint64_t>(st.st_size);
    if (size == 0) size = file_size;
    if (size == 0) {
        SetLastError(ERROR_FILE_INVALID);
        return nullptr;
    }
    if (size > file_size) {
        if (!rw) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // The file is grown to the mapping's size, since touching a page wholly past the end of a
        // file raises SIGBUS. A read-only mapping may not grow it and has failed above.
        if (ftruncate(f->fd, static_cast<off_t>(size)) != 0) {
            SetLastError(ErrnoToError(errno));
            return nullptr;
        }
    }
    // The mapping gets its own descriptor, so closing the file handle does not disturb it.
    int fd = fcntl(f->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return nullptr;
    }
    SetLastError(0);
    return AddHandle(s, FileObject{FileObject::Mapping, fd, true, rw, size});
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, SIZE_T bytes) {
    if (access & FILE_MAP_EXECUTE) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (plat::FaultHit("win32.MapViewOfFile")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    FileState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    FileObject* m = FindHandle(s, mapping, FileObject::Mapping);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const bool write = (access & FILE_MAP_WRITE) != 0;
    if (write && !m->writable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const uint64_t offset = (static_cast<uint64_t>(offset_high) << 32) | offset_low;
    // Offsets must be multiples of 64 KiB, the allocation granularity on Windows: 0x20000 is
    // accepted, 0x18000 is not. An offset equal to the mapping's size leaves nothing to map and is
    // refused too.
    if (offset % 0x10000 != 0 || offset >= m->size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Zero bytes means the rest of the mapping: size 0x30000 at offset 0x20000 gives 0x10000. The
    // bound is tested by subtracting, which cannot wrap because offset is already known to be
    // below the size.
    uint64_t length = bytes ? bytes : m->size - offset;
    if (length > m->size - offset || length > SIZE_MAX) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Views are always readable, even when only FILE_MAP_WRITE is asked for. MAP_SHARED makes
    // writes reach the file and its other views.
    void* p = mmap(nullptr, static_cast<size_t>(length), PROT_READ | (write ? PROT_WRITE : 0), MAP_SHARED, m->fd,
                   static_cast<off_t>(offset));
    if (p == MAP_FAILED) {
        SetLastError(ErrnoToError(errno));
        return nullptr;
    }
    s.views[reinterpret_cast<uintptr_t>(p)] = static_cast<size_t>(length);
    return p;
}

// Takes only the exact address MapViewOfFile returned; an address inside the view is not found.
// The mapping handle may have been closed already, as the length comes from the table.
BOOL UnmapViewOfFile(LPCVOID view) {
    FileState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.views.find(reinterpret_cast<uintptr_t>(view));
    if (it == s.views.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    munmap(reinterpret_cast<void*>(it->first), it->second);
    s.views.erase(it);
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR name) {
    std::string host;
    DWORD error = 0;
    if (!ResolveInside(name, &host, &error)) {
        SetLastError(error);
        return FALSE;
    }
    struct stat st {};
    // lstat looks at the name itself, so a link to a directory is not taken for a directory.
    // Handles and views already open on the file keep working after the unlink, which removes just
    // the name.
    if (lstat(host.c_str(), &st) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (unlink(host.c_str()) != 0) {
        SetLastError(ErrnoToError(errno));
        return FALSE;
    }
    return TRUE;
}

// Synchronisation objects are tried first, and only what is not one of them is looked up here.
// File and mapping handles are both closed this way, with no check of the kind, and views stay
// mapped until UnmapViewOfFile.
BOOL CloseHandle(HANDLE handle) {
    if (win32_internal::CloseSyncHandle(handle)) return TRUE;
    FileState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.handles.find(reinterpret_cast<uintptr_t>(handle));
    if (it == s.handles.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    close(it->second.fd);
    s.handles.erase(it);
    return TRUE;
}

size_t Win32OpenHandles() {
    FileState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.handles.size();
}

size_t Win32LiveViews() {
    FileState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.views.size();
}

namespace win32_internal {

void ResetFiles() {
    FileState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    for (auto& [addr, size] : s.views) munmap(reinterpret_cast<void*>(addr), size);
    s.views.clear();
    for (auto& [h, obj] : s.handles) close(obj.fd);
    s.handles.clear();
}

}  // namespace win32_internal
