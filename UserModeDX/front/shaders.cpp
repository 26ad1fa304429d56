// Shader objects, declarations and constants of the front end.
#include "UserModeDX/front/shaders.h"

#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "UserModeDX/front/shader_tokens.h"
#include "UserModeDX/front/state_record.h"
#include "layer/core/options.h"
#include "layer/core/subobjects.h"
#include "layer/vertexpipe/vp_pipeline.h"

namespace {

// One distinct shader content. `refs` counts the application keys that map to it, and the entry
// goes away with the last of them.
struct SharedShader {
    std::string bytes;  // the shader's own copy
    ULONG func_size = 0;
    ULONG refs = 0;
};

// The sharing cache of one shader kind: application key -> internal id,
// content -> internal id, internal id -> shared shader.
struct ShaderCache {
    std::map<ULONG, ULONG> handles;
    std::map<std::string, ULONG> contents;
    std::map<ULONG, SharedShader> ids;
    // Ids in use never exceed this, which lets CacheAdd take counter + 1 as a free id.
    ULONG counter = 0;  // highest internal id handed out
};

// All shader state of one device, created on first use by State and freed by D3dShaderStateFree.
// The fixed-function pipeline borrows the low float registers; while it does, the application's
// values for them live in the save arrays and the constant files hold the pipeline's own.
struct ShaderState {
    // Indexed by shader kind, as are `ints` and `bools`.
    ShaderCache cache[2];
    D3dShaderLimits limits = {};  // what the device's caps advertise, taken once
    ULONG decl_high = 0, func_high = 0, ps_high = 0, dx8_high = 0;  // highest handle + 1
    std::vector<UCHAR> dx8_function;  // bit per combined-shader handle: it carries a function
    // A device starts in fixed-function mode for both stages, so early writes to borrowed
    // registers go to the save arrays.
    bool ff_vertex = true;
    bool ps_app = false;
    LONG ps_internal = 0, vs_internal = 0;
    ULONG vertex_input = 0;
    float vs_save[kFfVertexBorrowed][4] = {};
    float ps_save[kFfPixelBorrowed][4] = {};
    float vs_const[kVsFloatRegs][4] = {};
    UCHAR vs_dirty[kVsFloatRegs] = {};    // written by the application (file or save area)
    // Flags borrowed registers whose file content was swapped or written for the fixed-function
    // pipeline, apart from the application's writes in `vs_dirty`.
    UCHAR vs_ff_changed[kFfVertexBorrowed] = {};
    float ps_const[kPsFloatRegs][4] = {};
    USHORT ps_reg[kPsFloatRegs] = {};
    USHORT ps_change[kPsFloatRegs] = {};
    UCHAR ps_written[kPsFloatRegs] = {};  // written by the application (file or save area)
    struct IntFile {
        // `in_use` records that a register was ever set, `changed` that its value differs from
        // before; a first write sets both.
        LONG value[kShaderIntRegs][4];
        ULONG in_use, changed;
    } ints[2] = {};
    struct BoolFile {
        UCHAR value[kShaderBoolRegs];
        UCHAR changed_flag[kShaderBoolRegs];
        ULONG changed;
        ULONG set;  // registers the application has set
    } bools[2] = {};
};

// Doubles as the failure result, so it must never become an id; CacheAdd stops handing out ids at
// 0xFFFFFFFE.
constexpr ULONG kMissing = 0xFFFFFFFF;
constexpr ULONG kAppDepthOffset = 266;

// The shader limits of the caps the device reports to its runtime.
D3dShaderLimits LimitsOf(const D3dDevice* d) {
    // Without caps both pointers are null, the limits become zero and no shader passes the token
    // check.
    const D3dCapsDescriptor* desc = d->caps ? &d->caps->descriptor[0] : nullptr;
    return D3dShaderLimitsOf(desc ? desc->caps9 : nullptr, desc ? desc->caps8 : nullptr, d->version_index >= 5);
}

// Creates the state lazily and returns null when memory runs out, so callers must test it. The
// limits are read once here; later changes to the caps have no effect on them.
ShaderState* State(D3dDevice* d) {
    if (!d->shaders) {
        ShaderState* st = new (std::nothrow) ShaderState();
        if (st) st->limits = LimitsOf(d);
        d->shaders = st;
    }
    return static_cast<ShaderState*>(d->shaders);
}

// Null when the device has no layer, no subobjects or no shader services; callers then still
// update the front end's own state.
const ShaderServices* Sc(const D3dDevice* d) {
    return d->layer && d->layer->subobjects ? d->layer->subobjects->shaders : nullptr;
}

// Asked anew on each call, so the option must keep its value between creating and deleting a
// shader: a handle entered in the cache can be released only through the cache. Without options,
// sharing is on.
bool Sharing(const D3dDevice* d, ULONG kind) {
    const DriverOptions* o = d->layer ? d->layer->options : nullptr;
    if (!o) return true;
    return (kind == kScKindPixel ? o->NivraDW_PShaderAlias : o->NivraDW_VShaderAlias) != 0;
}

// Vertex float registers of the device: its caps count within the file.
ULONG VertexFloatLimit(const D3dDevice* d) {
    // The caps may advertise more registers than `vs_const` holds, so the smaller count wins;
    // without Direct3D 9 caps the whole file is usable.
    const D3DCAPS9* caps = d->caps ? d->caps->descriptor[0].caps9 : nullptr;
    const ULONG n = caps ? caps->common.MaxVertexShaderConst : kVsFloatRegs;
    return n < kVsFloatRegs ? n : kVsFloatRegs;
}

bool Recording(const D3dDevice* d) { return d->recording != 0 && d->current_block; }
D3dStateBlock* Block(D3dDevice* d) { return D3dCurrentBlock(d); }

void Mark(D3dDevice* d, ULONG id) {
    if (d->hw3d) D3dMarkHwStateDirty(d->hw3d, id);
}

// Adds a shader to the cache. Sets *shared when its content was known.
// Returns the internal id, or kMissing (handle live already, no memory).
ULONG CacheAdd(ShaderCache& c, ULONG key, const void* bytes, ULONG size, ULONG func_size, bool* shared,
               const std::string** copy) {
    *shared = false;
    // The string and the map nodes allocate; running out of memory is turned into kMissing here so
    // that no exception leaves the function.
    try {
        // A live key is refused, not replaced: its old shader would lose a reference that nobody
        // could release.
        if (c.handles.count(key)) return kMissing;
        std::string content(static_cast<const char*>(bytes), size);
        auto known = c.contents.find(content);
        // Known content gets no new id. The key becomes another reference to the existing shader,
        // and the caller skips the layer's create.
        if (known != c.contents.end()) {
            SharedShader& s = c.ids.at(known->second);
            ++s.refs;
            c.handles.emplace(key, known->second);
            *shared = true;
            *copy = &s.bytes;
            return known->second;
        }
        ULONG id = key;
        // A key is kept as id when it lies in the range already handed out and is free; otherwise
        // the next number is taken. In an empty cache key 5 gets id 1, then key 1 gets id 2
        // because 1 is in use; once both are deleted, key 1 gets id 1. Id 0 is never given.
        if (id == 0 || id > c.counter || c.ids.count(id)) {
            if (c.counter == kMissing - 1) return kMissing;
            id = ++c.counter;
        }
        if (c.ids.count(id)) return kMissing;
        // Map nodes do not move, so the pointer to `bytes` handed back stays valid until
        // CacheRelease erases the entry.
        SharedShader& s = c.ids[id];
        s.bytes = content;
        s.func_size = func_size;
        s.refs = 1;
        // The move empties `content`, so the copy into `s.bytes` has to come first.
        c.contents.emplace(std::move(content), id);
        c.handles.emplace(key, id);
        *copy = &s.bytes;
        return id;
    } catch (const std::bad_alloc&) {
        return kMissing;
    }
}

// Releases a key: the internal id when its shader is gone, 0 while still
// shared, kMissing for an unknown key.
ULONG CacheRelease(ShaderCache& c, ULONG key) {
    // The key is forgotten at once even when other keys still hold the shader, so it can be
    // created again with different content.
    auto h = c.handles.find(key);
    if (h == c.handles.end()) return kMissing;
    const ULONG id = h->second;
    c.handles.erase(h);
    auto s = c.ids.find(id);
    if (s == c.ids.end()) return kMissing;
    if (--s->second.refs != 0) return 0;
    // The content index is erased first, because its lookup key is the string stored in the entry
    // erased next.
    c.contents.erase(s->second.bytes);
    c.ids.erase(s);
    return id;
}

ULONG CacheLookup(const ShaderCache& c, ULONG key) {
    auto h = c.handles.find(key);
    return h == c.handles.end() ? kMissing : h->second;
}

// Creates a shader of a kind through the cache (or unshared), calling the
// layer's create once per distinct content.
HRESULT CreateShader(D3dDevice* d, ULONG kind, ULONG handle, ULONG size, const void* tokens) {
    // Order matters: the tokens are checked before the cache sees them, so a refused stream leaves
    // no handle behind, and the cache is filled before the layer's create, so the layer receives
    // the internal id.
    ShaderState* st = State(d);
    const ShaderServices* sc = Sc(d);
    // A null pointer with size 0 passes this test but fails the token check, which needs at least
    // 8 bytes.
    if (!st || (size && !tokens)) return E_FAIL;
    // A stream the device does not advertise never reaches the compiler.
    if (!D3dShaderTokensValid(st->limits, kind == kScKindPixel, tokens, size)) return D3DERR_INVALIDCALL;
    auto create = kind == kScKindPixel ? (sc ? sc->CreatePixelShader : nullptr) : (sc ? sc->CreateVertexShader : nullptr);
    // Unshared, the layer sees the application's own handle and buffer; with sharing the record is
    // replaced below.
    ScCreateRecord r = {static_cast<LONG>(handle), tokens, size};
    if (Sharing(d, kind)) {
        bool shared = false;
        const std::string* copy = nullptr;
        const ULONG id = CacheAdd(st->cache[kind], handle, tokens, size, size, &shared, &copy);
        if (id == kMissing) return E_FAIL;
        // The layer already has this shader under its internal id.
        if (shared) return S_OK;
        // Points at the cache's copy, which outlives the application's buffer for as long as the
        // shader is referenced.
        r = {static_cast<LONG>(id), copy->data(), size};
    } else if (kind == kScKindPixel && handle >= st->ps_high) {
        // Needed for unshared pixel shaders alone, where D3dDeletePixelShader has no cache to tell
        // it whether a handle is known.
        st->ps_high = handle + 1;
    }
    if (kind == kScKindVertex && handle >= st->func_high) st->func_high = handle + 1;
    // A missing create service counts as success, so handles work without a compiler behind them.
    if (create && create(d->layer, &r) != 0) {
        // Forget the handle again, so that it can be created once more.
        if (Sharing(d, kind)) CacheRelease(st->cache[kind], handle);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// The internal handle a set call hands the layer (0 stays 0).
bool MapHandle(D3dDevice* d, ShaderState* st, ULONG kind, ULONG handle, LONG* out) {
    *out = 0;
    if (handle == 0) return true;
    if (!Sharing(d, kind)) {
        *out = static_cast<LONG>(handle);
        return true;
    }
    // An unknown handle fails here and never reaches the layer.
    const ULONG id = CacheLookup(st->cache[kind], handle);
    if (id == kMissing) return false;
    *out = static_cast<LONG>(id);
    return true;
}

void Notify(D3dDevice* d, ULONG kind, ULONG first, ULONG count) {
    // An empty range is not reported, so callers need no test of their own.
    if (const ShaderServices* sc = Sc(d); sc && sc->ConstantsChanged && count) sc->ConstantsChanged(d->layer, kind, first, count);
}
// Pixel constants the application set, for the layer's bound program.
void StorePixel(D3dDevice* d, ULONG first, ULONG count, const float* values) {
    if (const ShaderServices* sc = Sc(d); sc && sc->StorePixelConstants && count)
        sc->StorePixelConstants(d->layer, first, count, values);
}
void InvalidatePixel(D3dDevice* d) {
    if (const ShaderServices* sc = Sc(d); sc && sc->InvalidatePixelShaderState) sc->InvalidatePixelShaderState(d->layer);
}
// Vertex constants that reach the constant file go to the layer's store too.
void StoreVertex(D3dDevice* d, ULONG type, ULONG first, ULONG count, const void* values) {
    if (const ShaderServices* sc = Sc(d); sc && sc->StoreVertexConstants && count)
        sc->StoreVertexConstants(d->layer, type, first, count, values);
}

// Fixed-function vertex mode: enter saves the application's constants
// 0-179, leave restores them; both flag every borrowed register changed.
void EnterFfVertex(ShaderState* st) {
    // Entering twice must do nothing: a second save would overwrite the application's constants
    // with those of the fixed-function pipeline.
    if (st->ff_vertex) return;
    std::memcpy(st->vs_save, st->vs_const, sizeof st->vs_save);
    std::memset(st->vs_ff_changed, 1, sizeof st->vs_ff_changed);
    st->ff_vertex = true;
}
void LeaveFfVertex(D3dDevice* d, ShaderState* st) {
    if (!st->ff_vertex) return;
    std::memcpy(st->vs_const, st->vs_save, sizeof st->vs_save);
    std::memset(st->vs_ff_changed, 1, sizeof st->vs_ff_changed);
    st->ff_vertex = false;
    // While the mode was on, writes to these registers reached just the save area, so the layer's
    // store has to be given the whole restored range.
    StoreVertex(d, kScConstFloat, 0, kFfVertexBorrowed, st->vs_const);
}

void WritePixelConst(ShaderState* st, ULONG reg, const float* v) {
    // 16 bytes are one register of four floats. The change word becomes 1 here; D3dSetPixelShader
    // sets its own flags afterwards.
    std::memcpy(st->ps_const[reg], v, 16);
    st->ps_reg[reg] = static_cast<USHORT>(reg);
    st->ps_change[reg] = 1;
}

// Appends float constants to a block's list; entries beyond the list are
// dropped.
void RecordFloats(ULONG* count, USHORT* regs, float (*list)[4], ULONG capacity, ULONG first, ULONG n, const float* v) {
    // Appends without looking for duplicates: a register recorded twice has two entries, and since
    // D3dApplyBlockConstants replays them in order, the later value wins.
    for (ULONG i = 0; i < n && *count < capacity; ++i) {
        regs[*count] = static_cast<USHORT>(first + i);
        std::memcpy(list[*count], v + 4 * i, 16);
        ++*count;
    }
}

void SetInts(D3dDevice* d, ULONG kind, ULONG first, ULONG count, const LONG* values) {
    ShaderState* st = State(d);
    // The range check comes before any array access or shift; a null pointer is accepted only with
    // count 0.
    if (!st || !D3dConstRangeOk(first, count, kShaderIntRegs) || (count && !values)) return;
    D3dStateBlock* b = Block(d);
    // While a block is recorded, the values go to the block alone and the device's registers stay
    // as they are until it is applied.
    if (Recording(d) && b) {
        LONG(*table)[4] = kind == kScKindPixel ? b->ps_int : b->vs_int;
        ULONG& mask = kind == kScKindPixel ? b->ps_int_mask : b->vs_int_mask;
        std::memcpy(table[first], values, 16 * count);
        for (ULONG i = 0; i < count; ++i) mask |= 1u << (first + i);
        b->mask_a |= kind == kScKindPixel ? kSbPixelInt : kSbVertexInt;
        return;
    }
    ShaderState::IntFile& f = st->ints[kind];
    for (ULONG i = 0; i < count; ++i) {
        const ULONG r = first + i;
        const ULONG bit = 1u << r;
        // The file starts at zero, so a first write of 0, 0, 0, 0 would look unchanged to the
        // comparison below; it is flagged here instead.
        if (!(f.in_use & bit)) {
            f.in_use |= bit;
            f.changed |= bit;
        }
        // Compared as raw bytes, so rewriting the same value raises no change flag.
        if (std::memcmp(f.value[r], values + 4 * i, 16) != 0) {
            std::memcpy(f.value[r], values + 4 * i, 16);
            f.changed |= bit;
        }
    }
    // Sends the whole range, unchanged registers included. Pixel integers have no such store call
    // and are found through `changed`.
    if (kind == kScKindVertex) StoreVertex(d, kScConstInt, first, count, f.value[first]);
}

void SetBools(D3dDevice* d, ULONG kind, ULONG first, ULONG count, const ULONG* values) {
    ShaderState* st = State(d);
    if (!st || !D3dConstRangeOk(first, count, kShaderBoolRegs) || (count && !values)) return;
    D3dStateBlock* b = Block(d);
    if (Recording(d) && b) {
        ULONG* table = kind == kScKindPixel ? b->ps_bool : b->vs_bool;
        ULONG& mask = kind == kScKindPixel ? b->ps_bool_mask : b->vs_bool_mask;
        std::memcpy(table + first, values, 4 * count);
        for (ULONG i = 0; i < count; ++i) mask |= 1u << (first + i);
        b->mask_a |= kind == kScKindPixel ? kSbPixelBool : kSbVertexBool;
        return;
    }
    ShaderState::BoolFile& f = st->bools[kind];
    for (ULONG i = 0; i < count; ++i) {
        const ULONG r = first + i;
        const UCHAR v = static_cast<UCHAR>(values[i] & 0xFF);
        // Set before the comparison, so that writing false to a fresh register still counts as set
        // and is captured by state blocks, though its change flag stays clear.
        f.set |= 1u << r;
        if (f.value[r] == v) continue;
        f.value[r] = v;
        f.changed_flag[r] = 1;
        f.changed |= 1u << (r & 31);
    }
    // The file holds bytes, so the layer is given the caller's four-byte values, not the file.
    if (kind == kScKindVertex) StoreVertex(d, kScConstBool, first, count, values);
}

}  // namespace

// ---- pixel shaders ----

HRESULT D3dCreatePixelShader(D3dDevice* d, ULONG handle, ULONG size, const void* tokens) {
    return CreateShader(d, kScKindPixel, handle, size, tokens);
}

void D3dDeletePixelShader(D3dDevice* d, ULONG handle) {
    ShaderState* st = State(d);
    if (!st) return;
    ULONG id = handle;
    if (Sharing(d, kScKindPixel)) {
        id = CacheRelease(st->cache[kScKindPixel], handle);
        // 0 means that other handles still use the shader, so the layer must keep it. It cannot be
        // mistaken for an id, because CacheAdd never gives 0.
        if (id == 0 || id == kMissing) return;
    } else if (handle >= st->ps_high) {
        return;
    }
    const ScHandleRecord r = {static_cast<LONG>(id)};
    if (d->layer && d->layer->subobjects && d->layer->subobjects->ScDeletePixelShader)
        d->layer->subobjects->ScDeletePixelShader(d->layer, &r);
}

HRESULT D3dSetPixelShader(D3dDevice* d, ULONG handle) {
    ShaderState* st = State(d);
    if (!st) return E_OUTOFMEMORY;
    // The handle is noted in the current block whether or not a recording runs; the mask bit and
    // the early return belong to recording alone, which leaves the device's shader unchanged.
    if (D3dStateBlock* b = Block(d)) {
        b->ps_handle = handle;
        if (Recording(d)) {
            b->mask_a |= kSbPixelShader;
            return S_OK;
        }
    }
    // Going from fixed function to an application shader: the saved constants move into the file,
    // the layer's store gets them, and its pixel state is invalidated. Switching between two
    // application shaders skips this, as the file is already the application's.
    if (handle != 0 && !st->ps_app) {
        for (ULONG r = 0; r < kFfPixelBorrowed; ++r) WritePixelConst(st, r, st->ps_save[r]);
        // Must follow the loop above, because WritePixelConst would set the change words of the
        // borrowed registers back to 1.
        for (ULONG r = 0; r < 20; ++r) st->ps_change[r] = 0x0101;
        StorePixel(d, 0, kFfPixelBorrowed, st->ps_const[0]);
        InvalidatePixel(d);
        st->ps_app = true;
    } else if (handle == 0 && st->ps_app) {
        // Saved before the fixed-function pipeline writes its own values over the file; from here
        // on D3dSetPixelShaderConst sends borrowed registers to the save area.
        std::memcpy(st->ps_save, st->ps_const, sizeof st->ps_save);
        // Registers 0-10 get 0x0111 and 11-19 get 0x0101.
        for (ULONG r = 0; r < 20; ++r) st->ps_change[r] = r <= 10 ? 0x0111 : 0x0101;
        InvalidatePixel(d);
        st->ps_app = false;
    }
    LONG internal = 0;
    if (!MapHandle(d, st, kScKindPixel, handle, &internal)) return E_FAIL;
    st->ps_internal = internal;
    const ShaderServices* sc = Sc(d);
    const ScHandleRecord r = {internal};
    // The state is marked dirty only after the layer has accepted the shader.
    if (sc && sc->SetPixelShader && sc->SetPixelShader(d->layer, &r) != 0) return E_OUTOFMEMORY;
    Mark(d, kHwIdPixelShader);
    return S_OK;
}

// ---- vertex-shader functions ----

HRESULT D3dCreateVertexShaderFunc(D3dDevice* d, ULONG handle, ULONG size, const void* tokens) {
    return CreateShader(d, kScKindVertex, handle, size, tokens);
}

void D3dDeleteVertexShaderFunc(D3dDevice* d, ULONG handle) {
    ShaderState* st = State(d);
    if (!st || handle >= st->func_high) return;
    ULONG id = handle;
    if (Sharing(d, kScKindVertex)) {
        id = CacheRelease(st->cache[kScKindVertex], handle);
        if (id == 0 || id == kMissing) return;
    }
    const ScHandleRecord r = {static_cast<LONG>(id)};
    if (d->layer && d->layer->subobjects && d->layer->subobjects->ScDeleteVertexShader)
        d->layer->subobjects->ScDeleteVertexShader(d->layer, &r);
}

HRESULT D3dSetVertexShaderFunc(D3dDevice* d, ULONG handle) {
    ShaderState* st = State(d);
    if (!st) return E_OUTOFMEMORY;
    if (D3dStateBlock* b = Block(d)) {
        b->vs_func_handle = handle;
        if (Recording(d)) {
            b->mask_a |= kSbVertexFunc;
            return S_OK;
        }
    }
    // Swaps the constants before the new shader is selected, so the file matches the shader that
    // will read it. Both calls do nothing when the mode already fits.
    if (handle != 0) LeaveFfVertex(d, st);
    else EnterFfVertex(st);
    LONG internal = 0;
    if (!MapHandle(d, st, kScKindVertex, handle, &internal)) return E_FAIL;
    st->vs_internal = internal;
    // Also written by D3dSetVertexShaderDecl and D3dSetVertexShaderDx8, so it holds whichever of
    // them was selected last.
    st->vertex_input = static_cast<ULONG>(internal);
    const ShaderServices* sc = Sc(d);
    const ScHandleRecord r = {internal};
    if (sc && sc->SetVertexShader && sc->SetVertexShader(d->layer, &r) != 0) return E_OUTOFMEMORY;
    Mark(d, kHwIdVertexShaderFunc);
    return S_OK;
}

// ---- combined vertex shaders ----

ULONG D3dCreateVertexShaderDx8(D3dDevice* d, ULONG handle, ULONG decl_size, ULONG func_size, const void* data) {
    ShaderState* st = State(d);
    // Added in 64 bits because two 32-bit sizes can wrap: 0xFFFFFFFF + 2 would become 1 and pass,
    // while here it is 0x100000001 and is refused.
    const uint64_t total = static_cast<uint64_t>(decl_size) + func_size;
    if (!st || handle >= kDx8HandleLimit || total > 0xFFFFFFFFu || (total && !data)) return kMissing;
    // A function the device does not advertise never reaches the compiler.
    if (func_size &&
        !D3dShaderTokensValid(st->limits, false, static_cast<const uint8_t*>(data) + decl_size, func_size))
        return kMissing;
    // One bit per handle: handle 255 needs (31 + 32) / 32 * 32 = 32 bytes, handle 256 needs (32 +
    // 32) / 32 * 32 = 64.
    const size_t bytes = (handle / 8 + 32) / 32 * 32;  // grown in 32-byte steps
    try {
        // New bytes are zero, so handles skipped by the growth read as having no function.
        if (st->dx8_function.size() < bytes) st->dx8_function.resize(bytes);
    } catch (const std::bad_alloc&) {
        return kMissing;
    }
    const UCHAR bit = static_cast<UCHAR>(1u << (handle & 7));
    // Both cases write the bit, since a handle created again without a function must lose the mark
    // of its former shader.
    if (func_size) st->dx8_function[handle / 8] |= bit;
    else st->dx8_function[handle / 8] &= static_cast<UCHAR>(~bit);
    if (handle >= st->dx8_high) st->dx8_high = handle + 1;
    if (func_size && handle >= st->func_high) st->func_high = handle + 1;
    ScCreateRecord r = {static_cast<LONG>(handle), data, static_cast<ULONG>(total)};
    if (Sharing(d, kScKindVertex)) {
        bool shared = false;
        const std::string* copy = nullptr;
        // Combined shader handles are odd, so they are packed for the cache: 1, 3, 5 become keys
        // 1, 2, 3. The content is the declaration followed by the function, so both take part in
        // the match.
        const ULONG id = CacheAdd(st->cache[kScKindVertex], (handle + 1) / 2, data, static_cast<ULONG>(total), func_size,
                                  &shared, &copy);
        if (id == kMissing) return kMissing;
        if (shared) return 0;
        // The reverse of the packing: id 2 goes to the layer as handle 3, which keeps the handle
        // odd and so distinct from a vertex format.
        r = {static_cast<LONG>(2 * id - 1), copy->data(), static_cast<ULONG>(total)};
    }
    const ShaderServices* sc = Sc(d);
    return sc && sc->CreateVertexShaderFromFvf ? sc->CreateVertexShaderFromFvf(d->layer, &r, decl_size, func_size) : 0;
}

void D3dDeleteVertexShaderDx8(D3dDevice* d, ULONG handle) {
    ShaderState* st = State(d);
    if (!st) return;
    LONG layer_handle = static_cast<LONG>(handle);
    if (Sharing(d, kScKindVertex)) {
        // Uses the same packing as creation; the layer is told once the last handle of the shared
        // shader is gone.
        const ULONG id = CacheRelease(st->cache[kScKindVertex], (handle + 1) / 2);
        if (id == 0 || id == kMissing) return;
        layer_handle = static_cast<LONG>(2 * id - 1);
    } else if (handle >= st->dx8_high) {
        return;
    }
    const ShaderServices* sc = Sc(d);
    const ScHandleRecord r = {layer_handle};
    if (sc && sc->DeleteVertexShaderAndDecl) sc->DeleteVertexShaderAndDecl(d->layer, &r);
}

HRESULT D3dSetVertexShaderDx8(D3dDevice* d, ULONG value) {
    ShaderState* st = State(d);
    if (!st) return E_OUTOFMEMORY;
    if (D3dStateBlock* b = Block(d)) {
        b->vs_dx8_handle = value;
        if (Recording(d)) {
            b->mask_a |= kSbVertexDx8;
            return S_OK;
        }
    }
    LONG layer_value = static_cast<LONG>(value);
    // Bit 0 tells the two meanings of the value apart: odd values are shader handles and 0 means
    // none, while other even values are flexible vertex formats.
    if (value == 0 || (value & 1)) {
        // A shader made from a declaration alone keeps fixed-function processing, so the function
        // bit, not the handle, decides the mode. The size test covers handles beyond the bitmap.
        const bool function = value / 8 < st->dx8_function.size() && (st->dx8_function[value / 8] >> (value & 7)) & 1;
        if (function) LeaveFfVertex(d, st);
        else EnterFfVertex(st);
        if (value && Sharing(d, kScKindVertex)) {
            // The lookup needs the packed key, and the result is expanded again: handle 5 has key
            // 3, and if that maps to id 1 the layer gets handle 1.
            const ULONG id = CacheLookup(st->cache[kScKindVertex], (value + 1) / 2);
            if (id == kMissing) return E_FAIL;
            layer_value = static_cast<LONG>(2 * id - 1);
        }
    } else {
        EnterFfVertex(st);  // a flexible vertex format
        // A format has no created declaration to look up, so one is built from its bits in place.
        if (d->hw3d) VpDeclFromFvf(value, &d->hw3d->vp_decl);
    }
    st->vs_internal = layer_value;
    st->vertex_input = static_cast<ULONG>(layer_value);
    const ShaderServices* sc = Sc(d);
    const ScHandleRecord r = {layer_value};
    const ULONG result = sc && sc->SelectVertexInput ? sc->SelectVertexInput(d->layer, &r) : 0;
    Mark(d, kHwIdVertexShaderDx8);
    return static_cast<HRESULT>(result);
}

// ---- vertex declarations ----

HRESULT D3dCreateVertexShaderDecl(D3dDevice* d, ULONG handle, ULONG count, const void* elements) {
    ShaderState* st = State(d);
    if (!st) return E_OUTOFMEMORY;
    // Declarations are not shared: the layer gets the application's handle unchanged, and the high
    // mark lets deletion ignore handles above any created.
    if (handle >= st->decl_high) st->decl_high = handle + 1;
    const ShaderServices* sc = Sc(d);
    const ScCreateRecord r = {static_cast<LONG>(handle), elements, count};
    if (sc && sc->CreateVertexDecl && sc->CreateVertexDecl(d->layer, &r) != 0) return E_OUTOFMEMORY;
    return S_OK;
}

void D3dDeleteVertexShaderDecl(D3dDevice* d, ULONG handle) {
    ShaderState* st = State(d);
    if (!st || handle >= st->decl_high) return;
    const ShaderServices* sc = Sc(d);
    const ScHandleRecord r = {static_cast<LONG>(handle)};
    if (sc && sc->DeleteVertexDecl) sc->DeleteVertexDecl(d->layer, &r);
}

void D3dSetVertexShaderDecl(D3dDevice* d, ULONG handle) {
    ShaderState* st = State(d);
    if (!st) return;
    // As with the shaders, the handle is noted even when nothing is recorded, so that a later
    // capture can read it from the shadow block.
    if (D3dStateBlock* b = Block(d)) {
        b->decl_handle = handle;
        if (Recording(d)) {
            b->mask_a |= kSbVertexDecl;
            return;
        }
    }
    st->vertex_input = handle;
    const ShaderServices* sc = Sc(d);
    const ScHandleRecord r = {static_cast<LONG>(handle)};
    if (sc && sc->SetVertexDecl) sc->SetVertexDecl(d->layer, &r);
}

// ---- float constants ----

void D3dSetVertexShaderConst(D3dDevice* d, ULONG first, ULONG count, const float* values) {
    ShaderState* st = State(d);
    if (!st || !D3dConstRangeOk(first, count, VertexFloatLimit(d)) || (count && !values)) return;
    D3dStateBlock* b = Block(d);
    if (Recording(d) && b) {
        // A recording neither compares nor touches the device's registers; the values take effect
        // when the block is applied.
        RecordFloats(&b->vs_const_count, b->vs_const_reg, b->vs_const, kSbVertexConsts, first, count, values);
        return;
    }
    ULONG i = 0;
    if (st->ff_vertex) {
        // The part of the range below the borrowed limit goes to the save area, and `i` carries on
        // into the file loop. With 180 borrowed registers, a write of 178-181 saves 178 and 179
        // and puts 180 and 181 in the file.
        for (; i < count && first + i < kFfVertexBorrowed; ++i) {
            std::memcpy(st->vs_save[first + i], values + 4 * i, 16);
            st->vs_dirty[first + i] = 1;
        }
    }
    // Registers from `first + i` on reach the constant file; only a changed
    // range is marked and notified.
    ULONG lo = kMissing, hi = 0;
    // Unchanged registers are skipped, but the reported range has no gaps: if a write of 10-14
    // changes just 11 and 13, lo = 11 and hi = 13, and three registers are sent.
    for (; i < count; ++i) {
        const ULONG r = first + i;
        if (std::memcmp(st->vs_const[r], values + 4 * i, 16) == 0) continue;
        std::memcpy(st->vs_const[r], values + 4 * i, 16);
        st->vs_dirty[r] = 1;
        if (lo == kMissing) lo = r;
        hi = r;
    }
    if (lo != kMissing) {
        StoreVertex(d, kScConstFloat, lo, hi - lo + 1, st->vs_const[lo]);
        Notify(d, kScKindVertex, lo, hi - lo + 1);
    }
    // One application's constant 7 (0, 0, -0.002, 0) gets a larger depth offset.
    if (D3dIsApplication(d->layer, kAppDepthOffset)) {
        // The application's value is in the save area while fixed function has the file, so the
        // test has to look there.
        float* reg = st->ff_vertex ? st->vs_save[7] : st->vs_const[7];
        ULONG c7[4];
        std::memcpy(c7, reg, sizeof c7);
        // Compared as bit patterns, so the match is exact and a negative zero does not count. The
        // new value is about -0.0055 and no longer matches, so a later call does not enlarge it
        // again.
        if (c7[0] == 0 && c7[1] == 0 && c7[3] == 0 && c7[2] == 0xBB03126F) {
            c7[2] = 0xBBB3126F;
            std::memcpy(reg, c7, sizeof c7);
            // In fixed-function mode the store gets the new value later, when LeaveFfVertex
            // restores the saved registers.
            if (!st->ff_vertex) StoreVertex(d, kScConstFloat, 7, 1, reg);
        }
    }
}

void D3dSetPixelShaderConst(D3dDevice* d, ULONG first, ULONG count, const float* values) {
    ShaderState* st = State(d);
    if (!st || !D3dConstRangeOk(first, count, kPsFloatRegs) || (count && !values)) return;
    D3dStateBlock* b = Block(d);
    if (Recording(d) && b) {
        RecordFloats(&b->ps_const_count, b->ps_const_reg, b->ps_const, kSbPixelConsts, first, count, values);
        return;
    }
    ULONG i = 0;
    if (!st->ps_app && first < kFfPixelBorrowed) {
        // Splits the range as the vertex path does; `i` ends at the first register that belongs to
        // the file.
        for (; i < count && first + i < kFfPixelBorrowed; ++i) {
            std::memcpy(st->ps_save[first + i], values + 4 * i, 16);
            st->ps_written[first + i] = 1;
        }
    }
    // The whole write went to the save area, so the file is unchanged and the layer has nothing to
    // learn yet.
    if (i == count) return;
    // Unlike the vertex path, there is no comparison: the remaining registers are written, flagged
    // and reported even when their values are the same.
    for (ULONG k = i; k < count; ++k) {
        WritePixelConst(st, first + k, values + 4 * k);
        st->ps_written[first + k] = 1;
    }
    StorePixel(d, first + i, count - i, values + 4 * i);
    Notify(d, kScKindPixel, first + i, count - i);
}

// ---- integer and boolean constants ----

void D3dSetVertexShaderConstI(D3dDevice* d, ULONG first, ULONG count, const LONG* values) {
    SetInts(d, kScKindVertex, first, count, values);
}
void D3dSetPixelShaderConstI(D3dDevice* d, ULONG first, ULONG count, const LONG* values) {
    SetInts(d, kScKindPixel, first, count, values);
}
void D3dSetVertexShaderConstB(D3dDevice* d, ULONG first, ULONG count, const ULONG* values) {
    SetBools(d, kScKindVertex, first, count, values);
}
void D3dSetPixelShaderConstB(D3dDevice* d, ULONG first, ULONG count, const ULONG* values) {
    SetBools(d, kScKindPixel, first, count, values);
}

// ---- teardown and view ----

void D3dShaderCacheDestroy(D3dDevice* d, ULONG kind) {
    // Reads the pointer directly instead of calling State, so that teardown does not create a
    // state merely to destroy it.
    ShaderState* st = static_cast<ShaderState*>(d ? d->shaders : nullptr);
    if (!st || kind > kScKindVertex) return;
    ShaderCache& c = st->cache[kind];
    const LayerSubObjects* subs = d->layer ? d->layer->subobjects : nullptr;
    // Walks the internal ids, not the application's handles, so a shader shared by several handles
    // is deleted once.
    for (const auto& [id, shader] : c.ids) {
        const ScHandleRecord r = {static_cast<LONG>(id)};
        if (!subs) continue;
        if (kind == kScKindPixel && subs->ScDeletePixelShader) subs->ScDeletePixelShader(d->layer, &r);
        if (kind != kScKindVertex) continue;
        // From version index 5 on, functions and declarations are separate objects, and the cache
        // holds functions alone.
        if (d->version_index > 4) {
            if (subs->ScDeleteVertexShader) subs->ScDeleteVertexShader(d->layer, &r);
            continue;
        }
        const ShaderServices* sc = subs->shaders;
        const ScHandleRecord combined = {static_cast<LONG>(2 * id - 1)};
        if (sc && sc->DeleteVertexShaderAndDecl) sc->DeleteVertexShaderAndDecl(d->layer, &combined);
        // The stored bytes of a combined shader are its declaration and function together, so they
        // exceed `func_size` when it has a declaration; such a shader is also deleted under its
        // plain id.
        if (shader.func_size < shader.bytes.size() && subs->ScDeleteVertexShader) subs->ScDeleteVertexShader(d->layer, &r);
    }
    // Also resets the counter, so new shaders are numbered from 1 again. Old handles are unknown
    // afterwards.
    c = ShaderCache();
}

void D3dShaderStateFree(D3dDevice* d) {
    if (!d) return;
    // Frees the front end's memory without telling the layer. D3dShaderCacheDestroy has to run
    // before it, as the internal ids are lost here; a later State call would start afresh.
    delete static_cast<ShaderState*>(d->shaders);
    d->shaders = nullptr;
}

// Hands out pointers into the live state, not copies: they follow later changes and are valid
// until D3dShaderStateFree.
bool D3dGetShaderView(D3dDevice* d, D3dShaderView* out) {
    ShaderState* st = State(d);
    if (!st) return false;
    *out = {st->ff_vertex, st->ps_app,      st->ps_internal, st->vs_internal,   st->vertex_input, st->vs_const,
            st->vs_save,   st->ps_const,    st->ps_save,     st->ps_change,     st->ints[kScKindVertex].value, st->bools[kScKindVertex].value,
            st->bools[kScKindVertex].changed};
    return true;
}

bool D3dWriteFfStartConstants(D3dDevice* d, D3dFfConstantFiles* out) {
    ShaderState* st = State(d);
    if (!st) return false;
    static const float kVertexStart[4] = {0.0f, 0.5f, 1.0f, -1.0f};
    static const float kPixelStart[2][4] = {{0.5f, 1.0f, 2.0f, 4.0f}, {1.0f / 512.0f, 0.0f, 0.0f, 0.0f}};
    // Written straight to the file, because D3dSetVertexShaderConst would send it to the save area
    // in fixed-function mode. `vs_dirty` stays clear, so a state block does not capture it as the
    // application's value.
    std::memcpy(st->vs_const[kFfVertexStartRegister], kVertexStart, sizeof kVertexStart);
    st->vs_ff_changed[kFfVertexStartRegister] = 1;
    StoreVertex(d, kScConstFloat, kFfVertexStartRegister, 1, st->vs_const[kFfVertexStartRegister]);
    Notify(d, kScKindVertex, kFfVertexStartRegister, 1);
    // The pixel values also bypass the save area; the caller reaches them through `out`.
    for (ULONG r = 0; r < 2; ++r) WritePixelConst(st, r, kPixelStart[r]);
    if (out) *out = {st->vs_const, st->vs_ff_changed, st->ps_const};
    return true;
}

// ---- state blocks ----

namespace {

// The application's current value of a float register.
const float* VertexValue(const ShaderState* st, ULONG r) { return st->ff_vertex && r < kFfVertexBorrowed ? st->vs_save[r] : st->vs_const[r]; }
// While fixed function has the registers, the file holds the pipeline's values; reading those into
// a state block would later restore them as the application's.
const float* PixelValue(const ShaderState* st, ULONG r) { return !st->ps_app && r < kFfPixelBorrowed ? st->ps_save[r] : st->ps_const[r]; }

// Takes just the registers the application has written and appends them in ascending order behind
// what the lists hold; RecordFloats drops what exceeds their capacity.
void CaptureWrittenFloats(ShaderState* st, D3dStateBlock* b, bool vertex) {
    if (vertex) {
        for (ULONG r = 0; r < kVsFloatRegs; ++r) {
            if (st->vs_dirty[r]) RecordFloats(&b->vs_const_count, b->vs_const_reg, b->vs_const, kSbVertexConsts, r, 1, VertexValue(st, r));
        }
    } else {
        for (ULONG r = 0; r < kPsFloatRegs; ++r) {
            if (st->ps_written[r]) RecordFloats(&b->ps_const_count, b->ps_const_reg, b->ps_const, kSbPixelConsts, r, 1, PixelValue(st, r));
        }
    }
}

// Copies the registers set so far and merges their masks into the block. The block-level bit is
// added only if there is at least one, because D3dApplyBlockShaders needs both the bit and the
// register mask.
void CaptureSetConstants(ShaderState* st, D3dStateBlock* b, ULONG kind) {
    const ShaderState::IntFile& fi = st->ints[kind];
    const ShaderState::BoolFile& fb = st->bools[kind];
    LONG(*ints)[4] = kind == kScKindPixel ? b->ps_int : b->vs_int;
    ULONG* bools = kind == kScKindPixel ? b->ps_bool : b->vs_bool;
    for (ULONG r = 0; r < kShaderIntRegs; ++r) {
        if (fi.in_use & (1u << r)) std::memcpy(ints[r], fi.value[r], 16);
    }
    for (ULONG r = 0; r < kShaderBoolRegs; ++r) {
        if (fb.set & (1u << r)) bools[r] = fb.value[r];
    }
    (kind == kScKindPixel ? b->ps_int_mask : b->vs_int_mask) |= fi.in_use;
    (kind == kScKindPixel ? b->ps_bool_mask : b->vs_bool_mask) |= fb.set;
    if (fi.in_use) b->mask_a |= kind == kScKindPixel ? kSbPixelInt : kSbVertexInt;
    if (fb.set) b->mask_a |= kind == kScKindPixel ? kSbPixelBool : kSbVertexBool;
}

}  // namespace

// Replays the block through the public setters, so handle mapping, constant swaps and dirty marks
// happen as if the application had made the calls. The version decides between separate
// declaration and function handles and one combined handle.
void D3dApplyBlockShaders(D3dDevice* d, const D3dStateBlock* b) {
    if (d->version_index > 4) {
        if (b->mask_a & kSbVertexDecl) D3dSetVertexShaderDecl(d, b->decl_handle);
        if (b->mask_a & kSbVertexFunc) D3dSetVertexShaderFunc(d, b->vs_func_handle);
    } else if (b->mask_a & kSbVertexDx8) {
        D3dSetVertexShaderDx8(d, b->vs_dx8_handle);
    }
    if (b->mask_a & kSbPixelShader) D3dSetPixelShader(d, b->ps_handle);
    // Integer and boolean constants are applied from version index 5 on, matching what
    // D3dCaptureBlockShaders collects for whole-state blocks.
    if (d->version_index <= 4) return;
    // Registers are applied one at a time since the mask can have gaps: with mask 0x5, registers 0
    // and 2 are set and 1 keeps its value.
    for (ULONG r = 0; r < kShaderBoolRegs; ++r) {
        if ((b->mask_a & kSbVertexBool) && (b->vs_bool_mask & (1u << r))) D3dSetVertexShaderConstB(d, r, 1, &b->vs_bool[r]);
    }
    for (ULONG r = 0; r < kShaderIntRegs; ++r) {
        if ((b->mask_a & kSbVertexInt) && (b->vs_int_mask & (1u << r))) D3dSetVertexShaderConstI(d, r, 1, b->vs_int[r]);
    }
    for (ULONG r = 0; r < kShaderBoolRegs; ++r) {
        if ((b->mask_a & kSbPixelBool) && (b->ps_bool_mask & (1u << r))) D3dSetPixelShaderConstB(d, r, 1, &b->ps_bool[r]);
    }
    for (ULONG r = 0; r < kShaderIntRegs; ++r) {
        if ((b->mask_a & kSbPixelInt) && (b->ps_int_mask & (1u << r))) D3dSetPixelShaderConstI(d, r, 1, b->ps_int[r]);
    }
}

void D3dApplyBlockConstants(D3dDevice* d, const D3dStateBlock* b) {
    // The count is also held to the list's capacity, so the arrays are not read past their end.
    // Going through the setter lets the current mode choose between file and save area.
    for (ULONG i = 0; i < b->vs_const_count && i < kSbVertexConsts; ++i) D3dSetVertexShaderConst(d, b->vs_const_reg[i], 1, b->vs_const[i]);
    for (ULONG i = 0; i < b->ps_const_count && i < kSbPixelConsts; ++i) D3dSetPixelShaderConst(d, b->ps_const_reg[i], 1, b->ps_const[i]);
}

void D3dCaptureBlockShaders(D3dDevice* d, D3dStateBlock* b, const D3dStateBlock* shadow) {
    ShaderState* st = State(d);
    if (!st) return;
    // Separates the runtimes with one combined vertex shader handle from those with separate
    // objects and integer and boolean constants.
    const bool modern = d->version_index > 4;
    switch (b->kind) {
    case kSbKindVertex:
        CaptureWrittenFloats(st, b, true);
        if (modern) CaptureSetConstants(st, b, kScKindVertex);
        if (!modern) {
            // The handle comes from the shadow block, which has the application's own number; the
            // state here keeps the layer's internal handle instead.
            b->vs_dx8_handle = shadow->vs_dx8_handle;
            b->mask_a |= kSbVertexDx8;
        }
        break;
    case kSbKindPixel:
    case kSbKindAll:
        // A block of all state is the vertex part followed by the pixel part, so it shares the
        // pixel case.
        if (b->kind == kSbKindAll) {
            CaptureWrittenFloats(st, b, true);
            if (modern) CaptureSetConstants(st, b, kScKindVertex);
            if (!modern) {
                b->vs_dx8_handle = shadow->vs_dx8_handle;
                b->mask_a |= kSbVertexDx8;
            }
        }
        CaptureWrittenFloats(st, b, false);
        if (modern) CaptureSetConstants(st, b, kScKindPixel);
        if (!modern) {
            b->ps_handle = shadow->ps_handle;
            b->mask_a |= kSbPixelShader;
        }
        break;
    default:
        // A recorded block takes the current values of what it recorded.
        if (b->mask_a & kSbPixelShader) b->ps_handle = shadow->ps_handle;
        // The masks say what was recorded and are left alone; just the values behind them are
        // refreshed, so state outside the recording never enters the block.
        if (b->mask_a & kSbVertexDecl) b->decl_handle = shadow->decl_handle;
        if (b->mask_a & kSbVertexFunc) b->vs_func_handle = shadow->vs_func_handle;
        if (b->mask_a & kSbVertexDx8) b->vs_dx8_handle = shadow->vs_dx8_handle;
        for (ULONG i = 0; i < b->vs_const_count && i < kSbVertexConsts; ++i) {
            const ULONG r = b->vs_const_reg[i];
            // A register the application has not written keeps its recorded value. The index is
            // tested because it comes from the block and selects an array entry.
            if (r < kVsFloatRegs && st->vs_dirty[r]) std::memcpy(b->vs_const[i], VertexValue(st, r), 16);
        }
        for (ULONG i = 0; i < b->ps_const_count && i < kSbPixelConsts; ++i) {
            const ULONG r = b->ps_const_reg[i];
            if (r < kPsFloatRegs && st->ps_written[r]) std::memcpy(b->ps_const[i], PixelValue(st, r), 16);
        }
        // Here the block's own masks choose the registers, not `in_use` or `set`, so registers set
        // since the recording are not added.
        for (ULONG kind : {kScKindPixel, kScKindVertex}) {
            const ULONG int_mask = kind == kScKindPixel ? b->ps_int_mask : b->vs_int_mask;
            const ULONG bool_mask = kind == kScKindPixel ? b->ps_bool_mask : b->vs_bool_mask;
            LONG(*ints)[4] = kind == kScKindPixel ? b->ps_int : b->vs_int;
            ULONG* bools = kind == kScKindPixel ? b->ps_bool : b->vs_bool;
            for (ULONG r = 0; r < kShaderIntRegs; ++r) {
                if (int_mask & (1u << r)) std::memcpy(ints[r], st->ints[kind].value[r], 16);
            }
            for (ULONG r = 0; r < kShaderBoolRegs; ++r) {
                if (bool_mask & (1u << r)) bools[r] = st->bools[kind].value[r];
            }
        }
        break;
    }
}
