// The absolute registry writer and the file services. Files live in the
// sandbox directory (platform/base/sandbox.h); a caller's path never leaves
// it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include "platform/base/fault.h"
#include "platform/base/registry.h"
#include "platform/base/sandbox.h"
#include "platform/ntos/ntos_state.h"

using namespace ntos;

namespace {

// ZwReadFile / ZwWriteFile offsets that mean "the file position" and
// "the end of the file".
constexpr LONGLONG kUseFilePointerPosition = -2;
// Both markers are negative, so each is tested before the general refusal of negative offsets.
// ZwReadFile knows only the file-position marker and refuses this one as an invalid parameter.
constexpr LONGLONG kWriteToEndOfFile = -1;

// Runs a fault point. On a hit the caller gets true and must return the stored status at once. The
// value -1 stands for "armed without a status" and selects `fallback`; another armed value is
// passed on as it is.
bool Fault(const char* point, NTSTATUS* status, NTSTATUS fallback) {
    int32_t armed = -1;
    if (!plat::FaultHit(point, &armed)) return false;
    if (status != nullptr) *status = armed == -1 ? fallback : armed;
    return true;
}

// Maps a host errno to the status a kernel caller expects. Callers copy errno before they clean
// up, because `delete` may change it. Values without a case here end as STATUS_UNSUCCESSFUL.
NTSTATUS FromErrno(int e) {
    switch (e) {
    case ENOENT:
    case ENOTDIR:
        return STATUS_OBJECT_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return STATUS_ACCESS_DENIED;
    case EEXIST:
        return STATUS_OBJECT_NAME_COLLISION;
    case EISDIR:
        return STATUS_FILE_IS_A_DIRECTORY;
    case ENAMETOOLONG:
        return STATUS_OBJECT_NAME_INVALID;
    case ENOSPC:
        return STATUS_DISK_FULL;
    default:
        return STATUS_UNSUCCESSFUL;
    }
}

// Access is judged from the mask kept in the file object, not from the descriptor's open mode. The
// descriptor may be writable although the caller asked only for reading, so ZwReadFile and
// ZwWriteFile must each make this check.
bool CanRead(ACCESS_MASK a) { return (a & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0; }
bool CanWrite(ACCESS_MASK a) {
    return (a & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
}

// The drive folders of the sandbox ("C") always exist, as drives do.
void EnsureDriveFolder(const std::string& host) {
    // Only the first component below the root is created. With root "/s" and host "/s/C/dir/f.txt"
    // the slash after "C" is found and "/s/C" is made; "dir" is left alone, so a missing parent
    // still shows up as an error.
    const std::string root = plat::SandboxRoot();
    // The size test comes first, so that the search below starts inside the string; the root
    // itself has no drive part.
    if (root.empty() || host.size() <= root.size() + 1 || host.compare(0, root.size(), root) != 0) return;
    const size_t slash = host.find('/', root.size() + 1);
    // Without a further slash the path names the drive folder itself, and the caller's own create
    // or open decides what happens to it. A failing mkdir is ignored, since the folder usually
    // exists already.
    if (slash == std::string::npos) return;
    ::mkdir(host.substr(0, slash).c_str(), 0755);
}

// Finds the file behind a handle, or returns null with the reason in `status`. The mutex must stay
// held as long as the result is used, because the handle table owns the object and a close would
// delete it.
FileObject* FileOfLocked(HANDLE handle, NTSTATUS* status) {
    auto it = S().handles.find(reinterpret_cast<uintptr_t>(handle));
    if (it == S().handles.end()) {
        *status = STATUS_INVALID_HANDLE;
        return nullptr;
    }
    // The table holds keys, sections and processes too. The kind must be checked before the cast,
    // since `object` carries no type of its own.
    if (it->second.kind != HandleKind::File) {
        *status = STATUS_OBJECT_TYPE_MISMATCH;
        return nullptr;
    }
    return static_cast<FileObject*>(it->second.object);
}

// Records the misuse and lets the call go on, so a service called at a raised IRQL still returns
// its normal result. The mutex must be held, as the record lives in the shared state.
void CheckPassive(const char* what) {
    if (ThreadIrql() != PASSIVE_LEVEL) RecordMisuse(&S().irql_violations, what);
}

// Stores the outcome in the status block and returns the same status, so that the block and the
// return value cannot differ. `information` is a byte count or a FILE_xxx result, and zero on most
// failures.
NTSTATUS Finish(IO_STATUS_BLOCK* io, NTSTATUS status, ULONG_PTR information) {
    if (io != nullptr) {
        io->Status = status;
        io->Information = information;
    }
    return status;
}

}  // namespace

namespace ntos {

// Closes the descriptor and deletes the object. An object whose open never succeeded has a
// negative descriptor and is only deleted.
void CloseFileObject(FileObject* file) {
    if (file == nullptr) return;
    if (file->fd >= 0) ::close(file->fd);
    delete file;
}

// Frees what a handle stands for, by kind. The entry itself stays in the table, so the caller has
// to erase it, or a second release would reach a deleted object.
void ReleaseHandleObject(const Handle& handle) {
    // Key handles point at interned paths (ntos_keys.cpp): nothing to free.
    if (handle.kind == HandleKind::File) CloseFileObject(static_cast<FileObject*>(handle.object));
    // A null object marks the physical-memory section, which owns nothing. A pagefile section
    // loses one holder and lives on while views still use it.
    if (handle.kind == HandleKind::Section && handle.object != nullptr) {
        ReleasePagefileSectionLocked(static_cast<PagefileSection*>(handle.object));
    }
}

// Releases the handles of every kind, not just files, and then empties the table. The objects go
// first because the table holds the only pointers to the files. The caller holds the mutex.
void ResetFilesLocked() {
    for (const auto& [value, handle] : S().handles) ReleaseHandleObject(handle);
    S().handles.clear();
}

}  // namespace ntos

// ---------------------------------------------------------------------------
// Registry.

NTSTATUS RtlWriteRegistryValue(ULONG relative_to, PCWSTR path, PCWSTR value_name, ULONG value_type,
                               PVOID value_data, ULONG value_length) {
    // Writes one value under an absolute key path that must already exist; a missing key is
    // reported, not created.
    NTSTATUS status = STATUS_SUCCESS;
    if (Fault("ntos.RtlWriteRegistryValue", &status, STATUS_ACCESS_DENIED)) return status;
    // The optional flag is masked out before the comparison, so an absolute path passes with or
    // without it. Paths relative to other roots are refused.
    if ((relative_to & ~RTL_REGISTRY_OPTIONAL) != RTL_REGISTRY_ABSOLUTE) return STATUS_INVALID_PARAMETER;
    // Null data is accepted only with a length of zero, which stores an empty value.
    if (path == nullptr || (value_data == nullptr && value_length != 0)) return STATUS_INVALID_PARAMETER;
    UNICODE_STRING p;
    UNICODE_STRING n;
    RtlInitUnicodeString(&p, path);
    RtlInitUnicodeString(&n, value_name);
    const std::string key = Narrow(&p);
    const std::string name = Narrow(&n);
    {
        // The lock covers the IRQL check only, because that may write to the shared record. The
        // registry calls below run without it.
        std::lock_guard<std::mutex> lock(S().mu);
        CheckPassive("RtlWriteRegistryValue above passive level");
    }
    if (key.empty() || !plat::RegOpenKey(key)) return STATUS_OBJECT_NAME_NOT_FOUND;
    plat::RegSetValue(key, name, value_type, value_data, value_length);
    return STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Files.

NTSTATUS ZwCreateFile(HANDLE* file, ACCESS_MASK desired, OBJECT_ATTRIBUTES* attributes,
                      IO_STATUS_BLOCK* io_status, LARGE_INTEGER* allocation_size,
                      ULONG file_attributes, ULONG share_access, ULONG create_disposition,
                      ULONG create_options, PVOID ea_buffer, ULONG ea_length) {
    // Opens or creates a file or directory in the sandbox. The checks run from the arguments to
    // the name to the state on disk, and a file object is made only once the request is known to
    // fit what exists. Without a status block there is nowhere to report, so this failure is only
    // returned.
    if (file == nullptr || attributes == nullptr || attributes->ObjectName == nullptr ||
        io_status == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    *file = nullptr;
    NTSTATUS status = STATUS_SUCCESS;
    if (Fault("ntos.ZwCreateFile", &status, STATUS_INSUFFICIENT_RESOURCES)) return Finish(io_status, status, 0);
    // FILE_OVERWRITE_IF is the highest disposition, so one comparison refuses all unknown values.
    if (create_disposition > FILE_OVERWRITE_IF) return Finish(io_status, STATUS_INVALID_PARAMETER, 0);
    const bool want_dir = (create_options & FILE_DIRECTORY_FILE) != 0;
    const bool want_file = (create_options & FILE_NON_DIRECTORY_FILE) != 0;
    if (want_dir && want_file) return Finish(io_status, STATUS_INVALID_PARAMETER, 0);

    const UNICODE_STRING* name = attributes->ObjectName;
    // Length counts bytes of UTF-16 text, so an odd value would cut a character in half.
    if (name->Buffer == nullptr || name->Length == 0 || (name->Length & 1) != 0) {
        return Finish(io_status, STATUS_OBJECT_NAME_INVALID, 0);
    }
    std::string host;
    // A name that does not resolve inside the sandbox ends here, before anything on the host is
    // touched.
    if (!plat::SandboxResolve(Narrow(name), &host)) return Finish(io_status, STATUS_ACCESS_DENIED, 0);
    EnsureDriveFolder(host);

    // Held from the stat to the new handle, so that other services using this mutex do not
    // interleave with the decision. Host processes are not held off by it.
    std::lock_guard<std::mutex> lock(S().mu);
    CheckPassive("ZwCreateFile above passive level");
    struct stat st {};
    const bool exists = ::stat(host.c_str(), &st) == 0;
    const bool is_dir = exists && S_ISDIR(st.st_mode);
    const ULONG d = create_disposition;
    if (exists && d == FILE_CREATE) return Finish(io_status, STATUS_OBJECT_NAME_COLLISION, 0);
    // These two dispositions need an existing target. The parent decides the status: for
    // "/s/C/a/b.txt", an existing directory "/s/C/a" gives "name not found", a missing one gives
    // "path not found".
    if (!exists && (d == FILE_OPEN || d == FILE_OVERWRITE)) {
        const std::string parent = host.substr(0, host.rfind('/'));
        struct stat pst {};
        const bool parent_ok = ::stat(parent.c_str(), &pst) == 0 && S_ISDIR(pst.st_mode);
        return Finish(io_status, parent_ok ? STATUS_OBJECT_NAME_NOT_FOUND : STATUS_OBJECT_PATH_NOT_FOUND, 0);
    }
    if (is_dir && want_file) return Finish(io_status, STATUS_FILE_IS_A_DIRECTORY, 0);
    if (exists && !is_dir && want_dir) return Finish(io_status, STATUS_NOT_A_DIRECTORY, 0);

    auto* object = new FileObject;
    object->access = desired;
    ULONG_PTR information = FILE_OPENED;
    // An existing directory is opened as one even if the caller did not ask for it; a caller that
    // insisted on a file was turned away above.
    if (want_dir || is_dir) {
        // A directory has no contents to replace, so the replacing dispositions are refused, with
        // a status that depends on whether the directory exists.
        if (d == FILE_SUPERSEDE || d == FILE_OVERWRITE || d == FILE_OVERWRITE_IF) {
            delete object;
            return Finish(io_status, is_dir ? STATUS_FILE_IS_A_DIRECTORY : STATUS_INVALID_PARAMETER, 0);
        }
        if (!exists) {
            if (::mkdir(host.c_str(), 0755) != 0) {
                // Copied before the delete, which may overwrite errno.
                const int e = errno;
                delete object;
                return Finish(io_status, FromErrno(e), 0);
            }
            information = FILE_CREATED;
        }
        // Directories are opened read-only whatever access was asked for, since the host refuses
        // to open one for writing. The `directory` mark makes reads and writes fail later.
        object->fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        object->directory = true;
    } else {
        int flags = O_CLOEXEC;
        // Truncation applies to existing files only; with the same dispositions a missing file is
        // simply created.
        const bool truncate = exists && (d == FILE_SUPERSEDE || d == FILE_OVERWRITE || d == FILE_OVERWRITE_IF);
        // Truncating and creating open the file for writing even if the caller asked only for read
        // access. Later writes are still refused, because they are checked against
        // `object->access`.
        flags |= (CanWrite(desired) || truncate || !exists) ? O_RDWR : O_RDONLY;
        // O_EXCL makes the open fail if a host process created the file after the stat. The caller
        // then sees a name collision, not a file reported as created that was not.
        if (!exists) flags |= O_CREAT | O_EXCL;
        if (truncate) flags |= O_TRUNC;
        object->fd = ::open(host.c_str(), flags, 0644);
        // FILE_OPENED, set above, remains for an existing file that is opened untouched. Supersede
        // has to be tested before the general truncate case, which includes it.
        if (!exists) information = FILE_CREATED;
        else if (d == FILE_SUPERSEDE) information = FILE_SUPERSEDED;
        else if (truncate) information = FILE_OVERWRITTEN;
    }
    // Reached from both branches. The object has no handle yet, so it must be deleted here.
    if (object->fd < 0) {
        const int e = errno;
        delete object;
        return Finish(io_status, FromErrno(e), 0);
    }
    *file = NewHandleLocked(HandleKind::File, object);
    return Finish(io_status, STATUS_SUCCESS, information);
}

// Reads synchronously: the bytes are in the buffer and the status block is filled when the call
// returns. The position lives in the file object and pread leaves the descriptor's own offset
// alone.
NTSTATUS ZwReadFile(HANDLE file, HANDLE event, PVOID apc_routine, PVOID apc_context,
                    IO_STATUS_BLOCK* io_status, PVOID buffer, ULONG length,
                    LARGE_INTEGER* byte_offset, ULONG* key) {
    if (io_status == nullptr) return STATUS_INVALID_PARAMETER;
    NTSTATUS status = STATUS_SUCCESS;
    if (Fault("ntos.ZwReadFile", &status, STATUS_IO_DEVICE_ERROR)) return Finish(io_status, status, 0);
    std::lock_guard<std::mutex> lock(S().mu);
    CheckPassive("ZwReadFile above passive level");
    FileObject* f = FileOfLocked(file, &status);
    if (f == nullptr) return Finish(io_status, status, 0);
    if (f->directory) return Finish(io_status, STATUS_INVALID_DEVICE_REQUEST, 0);
    if (!CanRead(f->access)) return Finish(io_status, STATUS_ACCESS_DENIED, 0);
    if (buffer == nullptr && length != 0) return Finish(io_status, STATUS_ACCESS_VIOLATION, 0);
    uint64_t pos = f->position;
    // A null offset and the file-position marker both mean "continue where the last transfer
    // ended". An explicit offset also moves the position, to the end of what was read.
    if (byte_offset != nullptr && byte_offset->QuadPart != kUseFilePointerPosition) {
        if (byte_offset->QuadPart < 0) return Finish(io_status, STATUS_INVALID_PARAMETER, 0);
        pos = static_cast<uint64_t>(byte_offset->QuadPart);
    }
    size_t done = 0;
    // pread may deliver less than asked, so the loop goes on until the length is met or the file
    // ends. An interrupted call is repeated from the same place.
    while (done < length) {
        const ssize_t n = ::pread(f->fd, static_cast<uint8_t*>(buffer) + done, length - done,
                                  static_cast<off_t>(pos + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // The position stays where it was and zero bytes are reported, even if earlier rounds
            // already filled part of the buffer.
            return Finish(io_status, STATUS_IO_DEVICE_ERROR, 0);
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    // A short read succeeds; only one that finds nothing is the end of the file. With 10 bytes in
    // the file, reading 8 at offset 6 returns 4 and leaves the position at 10, and the next read
    // gives STATUS_END_OF_FILE. A read of length zero succeeds.
    if (done == 0 && length != 0) return Finish(io_status, STATUS_END_OF_FILE, 0);
    f->position = pos + done;
    return Finish(io_status, STATUS_SUCCESS, done);
}

// The counterpart of ZwReadFile, with the same order of checks and the same position. It also
// takes the end-of-file marker, and it keeps count of partial transfers when it fails.
NTSTATUS ZwWriteFile(HANDLE file, HANDLE event, PVOID apc_routine, PVOID apc_context,
                     IO_STATUS_BLOCK* io_status, const void* buffer, ULONG length,
                     LARGE_INTEGER* byte_offset, ULONG* key) {
    if (io_status == nullptr) return STATUS_INVALID_PARAMETER;
    NTSTATUS status = STATUS_SUCCESS;
    if (Fault("ntos.ZwWriteFile", &status, STATUS_DISK_FULL)) return Finish(io_status, status, 0);
    std::lock_guard<std::mutex> lock(S().mu);
    CheckPassive("ZwWriteFile above passive level");
    FileObject* f = FileOfLocked(file, &status);
    if (f == nullptr) return Finish(io_status, status, 0);
    if (f->directory) return Finish(io_status, STATUS_INVALID_DEVICE_REQUEST, 0);
    if (!CanWrite(f->access)) return Finish(io_status, STATUS_ACCESS_DENIED, 0);
    if (buffer == nullptr && length != 0) return Finish(io_status, STATUS_ACCESS_VIOLATION, 0);
    uint64_t pos = f->position;
    if (byte_offset != nullptr && byte_offset->QuadPart != kUseFilePointerPosition) {
        // The end is looked up at the time of the write, under the mutex, so two appending calls
        // to these services cannot pick the same offset. Afterwards the position is at the new
        // end.
        if (byte_offset->QuadPart == kWriteToEndOfFile) {
            struct stat st {};
            if (::fstat(f->fd, &st) != 0) return Finish(io_status, STATUS_IO_DEVICE_ERROR, 0);
            pos = static_cast<uint64_t>(st.st_size);
        } else if (byte_offset->QuadPart < 0) {
            return Finish(io_status, STATUS_INVALID_PARAMETER, 0);
        } else {
            pos = static_cast<uint64_t>(byte_offset->QuadPart);
        }
    }
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(f->fd, static_cast<const uint8_t*>(buffer) + done, length - done,
                                   static_cast<off_t>(pos + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            const NTSTATUS s = errno == ENOSPC ? STATUS_DISK_FULL : STATUS_IO_DEVICE_ERROR;
            // Bytes already written stay in the file, so position and count include them. If 100
            // of 300 bytes fit at offset 0, the caller gets STATUS_DISK_FULL with 100 in
            // Information and the position at 100. errno was read before this, ahead of further
            // calls.
            f->position = pos + done;
            return Finish(io_status, s, done);
        }
        done += static_cast<size_t>(n);
    }
    f->position = pos + done;
    return Finish(io_status, STATUS_SUCCESS, done);
}

// Answers two classes, size data and file position. Each checks the buffer length before it
// writes, and Information receives the size of the structure.
NTSTATUS ZwQueryInformationFile(HANDLE file, IO_STATUS_BLOCK* io_status, PVOID information,
                                ULONG length, FILE_INFORMATION_CLASS information_class) {
    if (io_status == nullptr || information == nullptr) return STATUS_INVALID_PARAMETER;
    NTSTATUS status = STATUS_SUCCESS;
    if (Fault("ntos.ZwQueryInformationFile", &status, STATUS_IO_DEVICE_ERROR)) {
        return Finish(io_status, status, 0);
    }
    std::lock_guard<std::mutex> lock(S().mu);
    FileObject* f = FileOfLocked(file, &status);
    if (f == nullptr) return Finish(io_status, status, 0);
    switch (information_class) {
    case FileStandardInformation: {
        if (length < sizeof(FILE_STANDARD_INFORMATION)) return Finish(io_status, STATUS_INFO_LENGTH_MISMATCH, 0);
        struct stat st {};
        if (::fstat(f->fd, &st) != 0) return Finish(io_status, STATUS_IO_DEVICE_ERROR, 0);
        FILE_STANDARD_INFORMATION info{};
        // A directory reports a size of zero, not the host's figure for it.
        const auto size = f->directory ? 0 : static_cast<LONGLONG>(st.st_size);
        info.EndOfFile.QuadPart = size;
        // Rounds up to whole pages: with 4096-byte pages 5000 becomes 8192, 4096 stays and 0 stays
        // 0.
        info.AllocationSize.QuadPart = (size + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE;
        info.NumberOfLinks = static_cast<ULONG>(st.st_nlink);
        info.DeletePending = FALSE;
        info.Directory = f->directory ? TRUE : FALSE;
        *static_cast<FILE_STANDARD_INFORMATION*>(information) = info;
        return Finish(io_status, STATUS_SUCCESS, sizeof(info));
    }
    case FilePositionInformation: {
        if (length < sizeof(FILE_POSITION_INFORMATION)) return Finish(io_status, STATUS_INFO_LENGTH_MISMATCH, 0);
        static_cast<FILE_POSITION_INFORMATION*>(information)->CurrentByteOffset.QuadPart =
            static_cast<LONGLONG>(f->position);
        return Finish(io_status, STATUS_SUCCESS, sizeof(FILE_POSITION_INFORMATION));
    }
    }
    return Finish(io_status, STATUS_INVALID_INFO_CLASS, 0);
}

// Sets the file position, the one class accepted here. Nothing on disk changes; the next transfer
// without an explicit offset starts there.
NTSTATUS ZwSetInformationFile(HANDLE file, IO_STATUS_BLOCK* io_status, PVOID information,
                              ULONG length, FILE_INFORMATION_CLASS information_class) {
    if (io_status == nullptr || information == nullptr) return STATUS_INVALID_PARAMETER;
    NTSTATUS status = STATUS_SUCCESS;
    if (Fault("ntos.ZwSetInformationFile", &status, STATUS_IO_DEVICE_ERROR)) {
        return Finish(io_status, status, 0);
    }
    std::lock_guard<std::mutex> lock(S().mu);
    FileObject* f = FileOfLocked(file, &status);
    if (f == nullptr) return Finish(io_status, status, 0);
    if (information_class != FilePositionInformation) return Finish(io_status, STATUS_INVALID_INFO_CLASS, 0);
    if (length < sizeof(FILE_POSITION_INFORMATION)) return Finish(io_status, STATUS_INFO_LENGTH_MISMATCH, 0);
    const LONGLONG offset = static_cast<FILE_POSITION_INFORMATION*>(information)->CurrentByteOffset.QuadPart;
    // Negative offsets are refused, which includes the two special markers of the transfer calls.
    // An offset past the end is accepted: a later read there gives STATUS_END_OF_FILE.
    if (offset < 0) return Finish(io_status, STATUS_INVALID_PARAMETER, 0);
    f->position = static_cast<uint64_t>(offset);
    return Finish(io_status, STATUS_SUCCESS, 0);
}
