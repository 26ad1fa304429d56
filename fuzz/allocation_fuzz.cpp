// Allocation private data from user mode through DxgkDdiCreateAllocation:
// one to four allocations, with or without a resource, each with private
// data of any size and contents whose surface object and description
// pointers lead to user memory holding fuzzed fields, to nothing, or to
// memory the process cannot read; or a standard-allocation record the
// driver handed out, taken as it is or with one byte changed. Every record
// made is described and destroyed. Nothing may crash or leak; a standard
// allocation comes only from an untouched record the driver handed out,
// and user allocations carry only the flags user data may set.
//
// Input: byte 0 flags (bits 0-1 allocations - 1, bit 2 a resource, bit 3
// resource private data, bit 4 ask for a standard record first, bit 5 change
// one byte of it). For the standard record: type, format choice, width and
// height (u16 each), the byte's index and its xor. Then per allocation: a
// size choice byte, a pointer choice byte (bits 0-1 surface, bits 2-3
// description: 0 user memory, 1 none, 2 unreadable, 3 as in the data), the
// private data bytes, then the surface object's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz/kmd_fuzz_machine.h"
#include "miniport/memory/allocations.h"
#include "nivra/allocation_private_data.h"
#include "nivra/surface_fields.h"
#include "platform/base/alloc.h"
#include "platform/base/userguard.h"

namespace {

constexpr uint32_t kMaxPrivate = 256;

struct UserMemory {
    std::vector<uint8_t> surface = std::vector<uint8_t>(sizeof(nivra::SurfaceKernelFields));
    std::vector<uint8_t> description = std::vector<uint8_t>(sizeof(nivra::SurfaceDescriptionFields));
    std::vector<uint8_t> stray = std::vector<uint8_t>(2048);  // never registered
    UserMemory() {
        plat::UserRangeAdd(surface.data(), surface.size(), plat::USER_READ);
        plat::UserRangeAdd(description.data(), description.size(), plat::USER_READ);
    }
};

UserMemory& U() {
    static UserMemory u;
    return u;
}

uint64_t Pointer(uint32_t choice, std::vector<uint8_t>& memory, uint64_t as_given) {
    switch (choice & 3) {
        case 0: return reinterpret_cast<uintptr_t>(memory.data());
        case 1: return 0;
        case 2: return reinterpret_cast<uintptr_t>(U().stray.data());
        default: return as_given;
    }
}

ULONG PrivateSize(uint8_t choice) {
    static const ULONG kSizes[] = {0, 16, 71, 72, 135, 136, 137, 200};
    return choice < 0x80 ? kSizes[choice % 8] : choice;
}

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "allocation: %s\n", what);
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kmd_fuzz::Machine& m = kmd_fuzz::Boot();
    UserMemory& u = U();
    kmd_fuzz::Reader in{data, size};
    const uint8_t flags = in.U8();
    const uint32_t count = (flags & 3) + 1;
    const size_t blocks = plat::TrackedLiveCount();

    std::vector<std::vector<uint8_t>> privates(count, std::vector<uint8_t>(kMaxPrivate));
    std::vector<DXGK_ALLOCATIONINFO> infos(count);
    bool standard_untouched = false;
    if (flags & 0x10) {
        // The graphics kernel's standard-allocation road.
        const uint32_t type = in.U8() % 4;
        static const D3DDDIFORMAT kFormats[] = {D3DDDIFMT_A8R8G8B8, D3DDDIFMT_R5G6B5, D3DDDIFMT_P8,
                                                D3DDDIFMT_UNKNOWN};
        const D3DDDIFORMAT format = kFormats[in.U8() % 4];
        const ULONG width = in.U16(), height = in.U16();
        D3DKMDT_SHAREDPRIMARYSURFACEDATA primary{width, height, format, {60, 1}, 0};
        D3DKMDT_SHADOWSURFACEDATA shadow{width, height, format, 0};
        D3DKMDT_STAGINGSURFACEDATA staging{width, height, 0};
        DXGKARG_GETSTANDARDALLOCATIONDRIVERDATA g{};
        g.StandardAllocationType = static_cast<D3DKMDT_STANDARDALLOCATION_TYPE>(type);
        g.pCreateSharedPrimarySurfaceData = &primary;
        if (type == D3DKMDT_STANDARDALLOCATION_SHADOWSURFACE) g.pCreateShadowSurfaceData = &shadow;
        if (type == D3DKMDT_STANDARDALLOCATION_STAGINGSURFACE) g.pCreateStagingSurfaceData = &staging;
        g.pAllocationPrivateDriverData = privates[0].data();
        g.AllocationPrivateDriverDataSize = kKmdAllocationSize;
        const uint8_t at = in.U8(), change = in.U8();
        if (DxgkDdiGetStandardAllocationDriverData(m.ctx, &g) == STATUS_SUCCESS) {
            if (flags & 0x20) privates[0][at % kKmdAllocationSize] ^= change;
            standard_untouched = !(flags & 0x20) || change == 0 || at % kKmdAllocationSize >= kStandardRecordCompared;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        const bool standard = i == 0 && (flags & 0x10);
        const ULONG length = standard ? kKmdAllocationSize : PrivateSize(in.U8());
        const uint8_t pointers = standard ? 3 : in.U8();
        if (!standard) {
            for (ULONG k = 0; k < length && k < kMaxPrivate; ++k) privates[i][k] = in.U8();
            nivra::AllocationPrivateData pd;
            std::memcpy(&pd, privates[i].data(), sizeof(pd));
            pd.SurfaceObject = Pointer(pointers, u.surface, pd.SurfaceObject);
            pd.SurfaceDescription = Pointer(pointers >> 2, u.description, pd.SurfaceDescription);
            std::memcpy(privates[i].data(), &pd, sizeof(pd));
        }
        infos[i].pPrivateDriverData = length ? privates[i].data() : nullptr;
        infos[i].PrivateDriverDataSize = length;
    }
    for (uint8_t& b : u.surface) b = in.U8();
    for (uint8_t& b : u.description) b = in.U8();

    uint8_t resource_data[16] = {};
    DXGKARG_CREATEALLOCATION args{};
    args.pPrivateDriverData = (flags & 8) ? resource_data : nullptr;
    args.PrivateDriverDataSize = (flags & 8) ? sizeof(resource_data) : 0;
    args.NumAllocations = count;
    args.pAllocationInfo = infos.data();
    args.Flags = (flags & 4) ? DXGK_CREATEALLOCATIONFLAGS_RESOURCE : 0;
    const NTSTATUS status = DxgkDdiCreateAllocation(m.ctx, &args);
    if (NT_SUCCESS(status)) {
        std::vector<HANDLE> made;
        for (uint32_t i = 0; i < count; ++i) {
            const auto* a = static_cast<const KmdAllocation*>(infos[i].hAllocation);
            if (!a) continue;
            made.push_back(infos[i].hAllocation);
            if (a->standard) {
                if (i != 0 || !standard_untouched || count != 1) Broken("a standard allocation from user data");
            } else if ((infos[i].Flags & ~kUserAllocationFlags) != 0 || a->rotation || a->swizzle_range) {
                Broken("user data set a flag or field only the driver sets");
            }
            DXGKARG_DESCRIBEALLOCATION d{};
            d.hAllocation = infos[i].hAllocation;
            DxgkDdiDescribeAllocation(m.ctx, &d);
        }
        DXGKARG_DESTROYALLOCATION destroy{};
        destroy.NumAllocations = ULONG(made.size());
        destroy.pAllocationList = made.data();
        destroy.hResource = args.hResource;
        destroy.Flags = args.hResource ? DXGK_DESTROYALLOCATIONFLAGS_DESTROYRESOURCE : 0;
        DxgkDdiDestroyAllocation(m.ctx, &destroy);
        if (args.hResource && made.size() != count) Broken("a resource without all of its allocations");
    }
    if (plat::TrackedLiveCount() != blocks) Broken("records left behind");
    kmd_fuzz::Tidy(m);
    return 0;
}
