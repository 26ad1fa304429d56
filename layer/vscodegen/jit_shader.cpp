// Compiled vertex shaders, their run parameters and the runs.
#include "layer/vscodegen/jit_shader.h"

#include <cstring>
#include <mutex>

#include "layer/memory/sysmem_pool.h"
#include "layer/vscodegen/jit_generators.h"
#include "layer/vscodegen/jit_program.h"
#include "platform/win32/win32.h"

namespace {

// Runs of two devices on different threads are serialised: the tables the
// generated code reads are process-wide and one run is in progress at a time.
std::mutex g_run_lock;

// Growth step of the machine's executable block, in bytes; JitRunVertexRoutine rounds a larger
// need up to a multiple of it.
constexpr ULONG kExecStep = 16384;

// All three variants share one parameter block, so a change that shapes fetch code marks every
// generator that exists, not just the variant run next.
void MarkFetch(JitShader* s) {
    for (JitFetchGenerator* g : s->fetch)
        if (g) g->regenerate = 1;
}
void MarkOutput(JitShader* s) {
    for (JitOutputGenerator* g : s->output)
        if (g) g->regenerate = 1;
}

// Clearing the slots matters as much as freeing them: JitRunVertexRoutine tests code, fetch and
// output for null and refuses to run a released variant.
void ReleaseVariant(JitShader* s, ULONG v) {
    JitFetchGenerator::Destroy(s->fetch[v]);
    JitOutputGenerator::Destroy(s->output[v]);
    JitFree(s->code[v]);
    s->fetch[v] = nullptr;
    s->output[v] = nullptr;
    s->code[v] = nullptr;
    s->size[v] = 0;
}

// Tears down a half-built shader and empties the caller's slot, then passes the status through so
// that creation can fail in one statement. The executable block and constant file belong to the
// machine and stay.
ULONG Fail(JitShader** slot, ULONG status) {
    JitDestroyShader(slot);
    return status;
}

// Copies the table's code for a requested variant and builds its generators.
ULONG UsePrecompiled(JitShader* s, LONG index, ULONG v) {
    uint8_t* code = JitCopyPrecompiledCode(index);
    if (!code) return kJitOutOfMemory;
    // Stored before the remaining steps so that a later failure frees it through JitDestroyShader.
    s->code[v] = code;
    JitPatchConstantVectors(code, index);
    // Needs s->constants, which JitCreateShader sets before it visits any variant.
    JitPatchConstantFile(index, code, s->constants->float_base);
    for (ULONG k = 0; k < 3; ++k) s->params->input_mask[k] = JitPrecompiledInputMask(index, k);
    if (const uint8_t* info = JitPrecompiledRoutineInfo(index)) std::memcpy(s->info, info, sizeof(JitRoutineInfo));
    s->fetch[v] = JitFetchGenerator::Create(s->machine, v);
    s->output[v] = JitOutputGenerator::Create(s->machine, s, s->info, v);
    return s->fetch[v] && s->output[v] ? kJitOk : kJitOutOfMemory;
}

// Compiles variant v of the stream; the code is kept when `keep`.
ULONG CompileVariant(JitShader* s, const uint32_t* tokens, ULONG length, ULONG v, bool keep) {
    // With `keep` false the variant is compiled only to learn its size: size[v] is filled in, but
    // no code or generators are stored and a run of it fails.
    JitCompileUnit unit;
    ULONG status = JitCompileUnitInit(&unit, s, tokens, length, v);
    // JitCompile reports success as 1, unlike the zero-style statuses around it, so its result is
    // translated here.
    if (status == kJitOk) status = JitCompile(&unit) == 1 ? kJitOk : kJitFailed;
    if (status == kJitOk) {
        s->size[v] = JitCodeSize(unit.code);
        if (keep) {
            s->code[v] = static_cast<uint8_t*>(JitAlloc(s->size[v]));
            if (!s->code[v]) status = kJitOutOfMemory;
            else std::memcpy(s->code[v], JitCodeStart(unit.code), s->size[v]);
        }
    }
    // Runs on success and failure alike, and only after the code has been copied out of the unit's
    // buffer.
    JitCompileUnitRelease(&unit);
    if (status != kJitOk || !keep) return status;
    s->fetch[v] = JitFetchGenerator::Create(s->machine, v);
    s->output[v] = JitOutputGenerator::Create(s->machine, s, s->info, v);
    return s->fetch[v] && s->output[v] ? kJitOk : kJitOutOfMemory;
}

// The shader's declarations and definitions, once for all its variants.
ULONG ScanShader(JitShader* s, const uint32_t* tokens, ULONG length) {
    const ULONG count = length / 4;
    // Room for one token more than the input. A length of 40 bytes gives 10 tokens, a 44-byte
    // buffer and room for 11. The 64-bit product keeps the byte count from wrapping.
    auto* copy = static_cast<uint32_t*>(JitAlloc(4ull * count + 4));
    if (!copy) return kJitOutOfMemory;
    ULONG status = kJitFailed;
    const ULONG n = JitCopyTokens(tokens, count, 0, copy, count + 1);
    if (n && JitCollectDefinitions(s, copy, n)) {
        // This unit only carries the fields set below into the declaration scan; it is never
        // compiled, and each variant gets its own unit in CompileVariant.
        JitCompileUnit unit;
        unit.version = copy[0];
        unit.constants = s->constants;
        unit.info = s->info;
        unit.params = s->params;
        if (JitScanDeclarations(&unit, s, copy, n)) status = kJitOk;
        else status = unit.status ? unit.status : kJitFailed;
    }
    JitFree(copy);
    return status;
}

}  // namespace

// Bit v of `mask` asks for variant v. On success the slot owns the shader; on failure it is left
// null. The first shader of a machine also creates the machine's executable block and constant
// file, which later shaders reuse.
ULONG JitCreateShader(LayerContext* ctx, JitMachine* m, JitShader** slot, const uint32_t* tokens, ULONG length,
                      ULONG mask, ULONG* sizes) {
    if (!slot) return kJitBadArgument;
    *slot = nullptr;
    if (!m || !tokens || (mask & 7) == 0) return kJitBadArgument;
    // Fail may run before most fields are set, and JitDestroyShader reads them all, so this relies
    // on the block starting out zeroed.
    auto* s = static_cast<JitShader*>(JitAlloc(sizeof(JitShader)));
    if (!s) return kJitOutOfMemory;
    *slot = s;
    s->machine = m;
    s->info = static_cast<JitRoutineInfo*>(JitAlloc(sizeof(JitRoutineInfo)));
    if (!s->info) return Fail(slot, kJitOutOfMemory);
    if (!m->exec) {
        void* block = nullptr;
        HANDLE companion = nullptr;
        if (HostAllocExecutable(ctx, m->exec_capacity, 0, &block, &companion) != 0 || !block)
            return Fail(slot, kJitOutOfMemory);
        m->exec = block;
        m->exec_companion = companion;
        // Kept because a later run may have to free and reallocate the block, and
        // JitRunVertexRoutine receives no context of its own.
        m->exec_owner = ctx;
    }
    if (!m->constants) {
        auto* file = static_cast<JitConstantFile*>(JitAlloc(sizeof(JitConstantFile)));
        if (!file || !JitCreateConstantFile(file, kJitFloatConstants, kJitIntConstants, kJitBoolConstants)) {
            JitFree(file);
            return Fail(slot, kJitOutOfMemory);
        }
        // The file is cleared before it is attached to the machine, so a failed creation never
        // leaves a partial file there.
        JitClearConstantFile(file);
        m->constants = file;
    }
    // Borrowed from the machine; JitDestroyShader does not free it.
    s->constants = m->constants;
    // JitRunParams needs 16-byte alignment, so 15 spare bytes are allocated and the address is
    // rounded up: a block at 0x1008 gives params at 0x1010. The unrounded address is kept in
    // `raw`, since that is the one to free.
    void* raw = JitAlloc(sizeof(JitRunParams) + 15);
    if (!raw) return Fail(slot, kJitOutOfMemory);
    s->params = reinterpret_cast<JitRunParams*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t{15});
    s->params->raw = reinterpret_cast<uintptr_t>(raw);
    s->params->tex_count = 8;
    s->version = tokens[0];

    // A request for variant 0 or 1 alone visits just that one. Any other mask visits all three, so
    // mask 4 also finds the sizes of variants 0 and 1 without keeping their code.
    const ULONG visit = mask == 1 ? 1 : mask == 2 ? 2 : 7;
    bool scanned = false;
    for (ULONG v = 0; v < 3; ++v) {
        if (!(visit & (1u << v))) continue;
        ULONG size = 0;
        const LONG index = JitFindPrecompiledRoutine(length, tokens, &size, v);
        // A negative index means the table has no code for this stream and variant, so it is
        // compiled. The stream is scanned at the first such miss and not again for the other
        // variants.
        if (index < 0) {
            ULONG status = kJitOk;
            if (!scanned) status = ScanShader(s, tokens, length);
            scanned = true;
            if (status == kJitOk) status = CompileVariant(s, tokens, length, v, (mask >> v) & 1);
            if (status != kJitOk) return Fail(slot, status == kJitOutOfMemory ? status : kJitFailed);
            continue;
        }
        s->size[v] = size;
        // A variant that was not asked for contributes only its size.
        if (!(mask & (1u << v))) continue;
        const ULONG status = UsePrecompiled(s, index, v);
        if (status != kJitOk) return Fail(slot, status);
    }
    if (sizes)
        for (ULONG v = 0; v < 3; ++v) sizes[v] = s->size[v];
    return kJitOk;
}

// A null or already emptied slot counts as success, so destroying twice through the same slot does
// nothing the second time.
ULONG JitDestroyShader(JitShader** slot) {
    if (!slot || !*slot) return kJitOk;
    JitShader* s = *slot;
    for (ULONG v = 0; v < 3; ++v) ReleaseVariant(s, v);
    JitFree(s->output_map);
    JitFree(s->info);
    // Frees the address stored inside the block itself, because params may point up to 15 bytes
    // past the start of the allocation.
    if (s->params) JitFree(reinterpret_cast<void*>(s->params->raw));
    JitFree(s);
    *slot = nullptr;
    return kJitOk;
}

// The bits match the run modes: mask 4 drops variant 2, after which mode 4 returns kJitFailed
// while the other variants still run.
ULONG JitReleaseVariants(JitShader* s, ULONG mask) {
    if (!s) return kJitBadArgument;
    for (ULONG v = 0; v < 3; ++v)
        if (mask & (1u << v)) ReleaseVariant(s, v);
    return kJitOk;
}

// The result points into the shader and dies with it.
ULONG JitGetRoutineInfo(JitShader* s, const JitRoutineInfo** out) {
    if (!s || !out) return kJitBadArgument;
    *out = s->info;
    return kJitOk;
}

// Hands out the float definitions only, without their count; the array belongs to the shader.
ULONG JitGetAuxState(JitShader* s, const JitDefinition** out) {
    if (!s || !out) return kJitBadArgument;
    *out = s->float_defs;
    return kJitOk;
}

// Writes into the constant file shared by the machine's shaders, so these values replace whatever
// was at the same indices, including those of another shader.
ULONG JitApplyDefinedConstants(JitShader* s) {
    if (!s || !s->constants) return kJitBadArgument;
    JitConstantFile* f = s->constants;
    for (ULONG i = 0; i < s->float_def_count && i < 256; ++i) {
        float v[4];
        std::memcpy(v, s->float_defs[i].value, 16);
        JitFileSetFloats(f, s->float_defs[i].index, 1, v);
    }
    for (ULONG i = 0; i < s->int_def_count && i < 16; ++i)
        if (s->int_defs[i].index < kJitIntConstants)
            std::memcpy(JitIntConstantAddress(f, LONG(s->int_defs[i].index)), s->int_defs[i].value, 16);
    for (ULONG i = 0; i < s->bool_def_count && i < 16; ++i)
        JitFileSetBools(f, s->bool_defs[i].index, 1, s->bool_defs[i].value);
    return kJitOk;
}

// Copies only the groups of values named by `flags`; the rest of the parameter block keeps its
// earlier contents. Output code is marked for regeneration only when the flags, plane mask or
// record count change, not when plain values do.
ULONG JitSetInputParams(JitShader* s, ULONG flags, const JitInputParamRecord* r) {
    if (!s || !s->params || !r) return kJitBadArgument;
    JitRunParams* p = s->params;
    // Dropped before the comparison below, so a point-size flag without a matrix or viewport does
    // not cause a regeneration.
    if (!(flags & (kJitParamMatrix | kJitParamViewport))) flags &= ~kJitParamPointSize;
    // The plane mask and record count shape the output code too.
    const ULONG mask = (flags & kJitParamClipCodes) && (flags & kJitParamPlaneRecord) ? r->plane_mask : p->plane_mask;
    // Clamped to the six records that `planes` can hold: a count of 9 becomes 6.
    const ULONG records = flags & kJitParamPlaneDistances
                              ? (r->record_count < kJitPlaneRecords ? r->record_count : kJitPlaneRecords)
                              : p->record_count;
    if (flags != p->flags || mask != p->plane_mask || records != p->record_count) {
        p->flags = flags;
        MarkOutput(s);
    }
    if (flags & kJitParamMatrix)
        std::memcpy(p->viewport, r->viewport, 48);
    else if (flags & kJitParamViewport)
        std::memcpy(p->viewport, r->viewport, 24);
    // The viewport copy ends at float 5, so the point size in float 6 needs its own copy.
    if (flags & kJitParamPointSize) p->viewport[6] = r->viewport[6];
    if (flags & kJitParamClipCodes) {
        std::memcpy(p->limits, r->limits, sizeof(p->limits));
        if (flags & kJitParamPlaneRecord) {
            p->plane_mask = r->plane_mask;
            std::memcpy(p->planes, r->planes, sizeof(p->planes));
        }
    }
    if (flags & kJitParamPlaneDistances) {
        p->record_count = records;
        // Records lie six floats apart but only the first four are replaced: record 2 writes
        // planes[12] to planes[15] and leaves 16 and 17 as they were.
        for (ULONG i = 0; i < records; ++i) std::memcpy(&p->planes[6 * i], &r->planes[6 * i], 16);
    }
    if (flags & kJitParamFloatD8) p->value_d8 = r->value_d8;
    if (flags & (kJitParamNearMask | kJitParamClipCodes)) p->clip_buffer = static_cast<uintptr_t>(r->clip_buffer);
    return kJitOk;
}

ULONG JitSetVertexCount(JitShader* s, ULONG count) {
    if (!s || !s->params) return kJitBadArgument;
    s->params->count = count;
    return kJitOk;
}
ULONG JitSetOutputBuffer(JitShader* s, void* address) {
    if (!s || !s->params) return kJitBadArgument;
    s->params->output = reinterpret_cast<uintptr_t>(address);
    return kJitOk;
}
ULONG JitSetOutputFormat(JitShader* s, const JitOutputFormat* f) {
    if (!s || !s->params || !f) return kJitBadArgument;
    std::memcpy(s->params->format, f, sizeof(*f));
    MarkOutput(s);
    return kJitOk;
}
// `d` must point to 16 readable elements, however few are in use, because the whole array is
// copied.
ULONG JitSetInputDeclaration(JitShader* s, const JitElement* d, ULONG stream_mask) {
    if (!s || !s->params || !d) return kJitBadArgument;
    s->params->decl_stream_mask = stream_mask;
    std::memcpy(s->params->decl, d, sizeof(s->params->decl));
    MarkFetch(s);
    return kJitOk;
}
ULONG JitSetStreamSource(JitShader* s, ULONG stream, const JitStreamSource* src) {
    if (!s || !s->params || !src || stream >= 16) return kJitBadArgument;
    JitStreamEntry& e = s->params->streams[stream];
    // Only a new stride marks the fetch code for regeneration; a new address is just stored, so
    // moving through a buffer stays cheap.
    if (e.stride != src->stride) {
        e.stride = src->stride;
        MarkFetch(s);
    }
    e.address = src->address;
    return kJitOk;
}
// Sets the same count as JitSetVertexCount, so whichever is called last decides how many vertices
// run.
ULONG JitSetIndexBuffer(JitShader* s, const uint16_t* list, ULONG count) {
    if (!s || !s->params) return kJitBadArgument;
    s->params->index_list = reinterpret_cast<uintptr_t>(list);
    s->params->count = count;
    return kJitOk;
}
ULONG JitSetAuxBuffer(JitShader* s, const void* address) {
    if (!s || !s->params) return kJitBadArgument;
    s->params->aux_buffer = reinterpret_cast<uintptr_t>(address);
    return kJitOk;
}
// Merges the four result words into one. They are zeroed at the start of each run, so the flags
// describe the latest run only.
ULONG JitGetResultFlags(JitShader* s, ULONG* out) {
    if (!s || !s->params || !out) return kJitBadArgument;
    const ULONG* r = s->params->result;
    *out = r[0] | r[1] | r[2] | r[3];
    return kJitOk;
}
ULONG JitGetOutputDeclarations(JitShader* s, const ULONG** out, ULONG* count) {
    if (!s || !s->params || !out || !count) return kJitBadArgument;
    *out = s->params->output_decls;
    *count = s->params->output_decl_count;
    return kJitOk;
}
// Translates a fixed-function output address into the o-register that carries it in a vs_3_0
// shader. With a pair {0x40, 0x100}, regs + 0x40 becomes regs + 0x100. Other shader versions,
// addresses outside the register file and offsets without a usable pair come back unchanged.
uint8_t* JitMapOutputAddress(JitShader* s, uint8_t* address) {
    if (!s || !s->machine || s->version != kJitVs30Version || !s->output_map) return address;
    uint8_t* const regs = s->machine->regs;
    if (address < regs || address >= regs + kJitRegFileSize) return address;
    const auto offset = static_cast<ULONG>(address - regs);
    for (ULONG i = 0; i < s->output_map_count; ++i) {
        const JitOutputPair& pair = s->output_map[i];
        if (pair.fixed_offset == offset && pair.oreg_offset < kJitRegFileSize) return regs + pair.oreg_offset;
    }
    return address;
}

// Links the variant's routine with its fetch and output code in the machine's executable block and
// runs it over all vertices. Modes 1, 2 and 4 select variants 0, 1 and 2.
ULONG JitRunVertexRoutine(JitShader* s, ULONG mode) {
    if (!s || (mode != 1 && mode != 2 && mode != 4)) return kJitBadArgument;
    const ULONG v = mode == 1 ? 0 : mode == 2 ? 1 : 2;
    JitRunParams* p = s->params;
    if (!s->code[v] || !p) return kJitFailed;
    if (p->count == 0) return kJitOk;
    JitFetchGenerator* fetch = s->fetch[v];
    JitOutputGenerator* out = s->output[v];
    if (!fetch || !out) return kJitFailed;
    JitMachine* m = s->machine;
    // Held until return, since generation, the shared block and the register file must all stay
    // unchanged until the generated code has finished.
    std::lock_guard<std::mutex> hold(g_run_lock);

    fetch->params = p;
    out->params = p;
    // Must come before the output code is generated below.
    if (s->version == kJitVs30Version) JitApplyOutputDeclarations(out);
    // A generator fails only when its buffer or copy runs out of memory.
    if (!JitGenerateFetchCode(fetch) || !JitGenerateOutputCode(out)) return kJitOutOfMemory;
    // Summed in 64 bits so that large pieces cannot wrap and pass the capacity test.
    const uint64_t total = uint64_t{s->size[v]} + fetch->copy.size + out->copy.size;
    if (total > m->exec_capacity) {
        if (HostFreeExecutable(m->exec_owner, m->exec, m->exec_companion) != 0) return kJitFailed;
        m->exec = nullptr;
        m->exec_companion = nullptr;
        // Always ends above the total: 20000 bytes give 32768, and exactly 16384 also give 32768.
        const uint64_t capacity = (total + kExecStep) / kExecStep * kExecStep;
        if (capacity > 0x10000000) return kJitFailed;
        m->exec_capacity = static_cast<ULONG>(capacity);
        void* block = nullptr;
        HANDLE companion = nullptr;
        if (HostAllocExecutable(m->exec_owner, m->exec_capacity, 0, &block, &companion) != 0 || !block)
            return kJitFailed;
        m->exec = block;
        m->exec_companion = companion;
    }
    // Emitted into the writable view; run from the executable one.
    auto* w = static_cast<uint8_t*>(m->exec);
    // The pieces lie back to back: routine, fetch code, output code. With sizes 1000, 200 and 300
    // the fetch code starts at 1000 and the output code at 1200.
    std::memcpy(w, s->code[v], s->size[v]);
    std::memcpy(w + s->size[v], fetch->copy.block, fetch->copy.size);
    std::memcpy(w + s->size[v] + fetch->copy.size, out->copy.block, out->copy.size);
    const auto* x = static_cast<const uint8_t*>(ExecMemoryExecutableOf(w));
    if (!x) return kJitFailed;
    // Entry addresses use the same offsets but start from the executable view, because code cannot
    // be entered through the writable one. They go into the register file, which the routine
    // receives as its argument.
    const uintptr_t fetch_entry = reinterpret_cast<uintptr_t>(x + s->size[v]);
    const uintptr_t output_entry = reinterpret_cast<uintptr_t>(x + s->size[v] + fetch->copy.size);
    std::memcpy(m->regs + kJitScalars.fetch_entry, &fetch_entry, sizeof(fetch_entry));
    std::memcpy(m->regs + kJitScalars.output_entry, &output_entry, sizeof(output_entry));

    // The output code only ORs into these words, so bits from an earlier run would otherwise
    // remain.
    std::memset(p->result, 0, sizeof(p->result));
    // The run works directly on the parameter block, so the count, output address and stream
    // entries are saved here and put back afterwards. The caller can then run again without
    // setting them anew.
    const ULONG count = p->count;
    const uintptr_t output = p->output;
    JitStreamEntry streams[16];
    std::memcpy(streams, p->streams, sizeof(streams));
    // Each call lowers the count by four; the bound only guards the loop.
    JitCallRoutine(x, m->regs, &p->count, count / 4 + 1);
    // Must be read before the count is restored; a nonzero count here means the call bound was
    // reached first. For 8 vertices the bound is 3, though two calls are enough.
    const bool finished = p->count == 0;
    p->count = count;
    p->output = output;
    std::memcpy(p->streams, streams, sizeof(streams));
    return finished ? kJitOk : kJitFailed;
}
