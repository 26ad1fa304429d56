// Precompiled routine table: lookup, copies and placeholder patching.
#include "layer/vscodegen/jit_precompiled.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "layer/math/math_crc.h"
#include "layer/vscodegen/jit_machine.h"
#include "layer/vscodegen/jit_math.h"

namespace {

const JitPrecompiledTable kBuiltIn = {nullptr, nullptr, 0};
// Never holds null: it starts at the empty built-in table and JitSetPrecompiledTable swaps a null
// argument for that table, so Table() may dereference it unchecked.
std::atomic<const JitPrecompiledTable*> g_table{&kBuiltIn};
std::mutex g_patch_lock;  // two contexts may be created at once

constexpr size_t kWindow = sizeof(void*);  // placeholders are pointer-wide immediates

struct RoutineKey {
    uint64_t key;
    const void* address;
};

const JitPrecompiledTable& Table() { return *g_table.load(); }

// The sign test comes before the cast, so the -1 of a failed lookup is refused instead of turning
// into a huge unsigned index.
bool Valid(LONG index) { return index >= 0 && static_cast<ULONG>(index) < Table().count; }

uint64_t ReadWindow(const uint8_t* p) {
    // The window is copied bytewise because an immediate can sit at an odd offset in machine code.
    // In a 32-bit build the four bytes are zero-extended, so the same 64-bit bounds serve both
    // builds.
    uintptr_t v = 0;
    std::memcpy(&v, p, kWindow);
    return v;
}
void WriteWindow(uint8_t* p, uintptr_t v) { std::memcpy(p, &v, kWindow); }

// Replaces every window whose value lies in [lo, hi]; a code shorter than
// one window has none.
template <typename F>
void Scan(uint8_t* code, ULONG size, uint64_t lo, uint64_t hi, F replacement) {
    if (!code || size < kWindow) return;
    for (size_t p = 0; p + kWindow <= size;) {
        const uint64_t v = ReadWindow(code + p);
        if (v >= lo && v <= hi) {
            WriteWindow(code + p, replacement(v));
            // Steps over the whole window just written, so the bytes of the new address are not
            // themselves searched for a placeholder.
            p += kWindow;
        } else {
            ++p;
        }
    }
}

}  // namespace

const JitPrecompiledTable* JitSetPrecompiledTable(const JitPrecompiledTable* table) {
    // Only the pointer is stored, so a table has to outlive its time as the installed one. The old
    // pointer comes back so that a caller can reinstall it later.
    return g_table.exchange(table ? table : &kBuiltIn);
}

void JitInitCrcTable() { (void)Crc32MsbTable(); }

ULONG JitHashTokens(const uint32_t* tokens, ULONG length_bytes) {
    return tokens ? Crc32MsbTokenLowBytes(tokens, length_bytes / 4) : 0;
}

// Binary search on the token length, then a walk over the run of equal lengths that compares hash,
// variant and finally the tokens. Returns the entry's index or -1, and writes code_size only on a
// hit.
LONG JitFindPrecompiledRoutine(ULONG length_bytes, const uint32_t* tokens, ULONG* code_size, ULONG variant) {
    const JitPrecompiledTable& t = Table();
    if (t.count == 0 || !tokens) return -1;
    const ULONG h = JitHashTokens(tokens, length_bytes);
    LONG lo = 0, hi = static_cast<LONG>(t.count) - 1, mid = -1;
    while (lo <= hi) {
        const LONG m = lo + (hi - lo) / 2;
        const ULONG len = t.entries[m].token_bytes;
        if (len == length_bytes) {
            mid = m;
            break;
        }
        if (len < length_bytes)
            lo = m + 1;
        else
            hi = m - 1;
    }
    if (mid < 0) return -1;
    // Step back to the first entry of this length, so the forward walk sees
    // every entry of equal length whichever one the search hit.
    while (mid > 0 && t.entries[mid - 1].token_bytes == length_bytes) --mid;
    for (ULONG i = static_cast<ULONG>(mid); i < t.count && t.entries[i].token_bytes == length_bytes; ++i) {
        const JitPrecompiledEntry& e = t.entries[i];
        if (e.hash != h || e.variant != variant) continue;
        // Equal hashes do not prove equal streams, so the tokens decide. The count is rounded down
        // to whole tokens, as in JitHashTokens.
        if (std::memcmp(e.tokens, tokens, (length_bytes / 4) * 4) != 0) continue;
        if (code_size) *code_size = e.code_size;
        return static_cast<LONG>(i);
    }
    return -1;
}

uint8_t* JitCopyPrecompiledCode(LONG index) {
    if (!Valid(index)) return nullptr;
    const JitPrecompiledEntry& e = Table().entries[index];
    // An entry without code still asks for one byte, so null keeps meaning a bad index or a failed
    // allocation.
    auto* copy = static_cast<uint8_t*>(JitAlloc(e.code_size ? e.code_size : 1));
    if (copy) std::memcpy(copy, e.code, e.code_size);
    return copy;
}

void JitPatchConstantVectors(uint8_t* code, LONG index) {
    if (!Valid(index)) return;
    // The distance from the base placeholder is the vector's number: a window holding 0xF4F4F403
    // becomes the address of constant vector 3.
    Scan(code, Table().entries[index].code_size, kJitVectorPlaceholder + 1, kJitRoutinePlaceholderFirst,
         [](uint64_t v) { return reinterpret_cast<uintptr_t>(JitConstantVectorAddress(ULONG(v - kJitVectorPlaceholder))); });
}

void JitPatchConstantFile(LONG index, uint8_t* code, const void* float_base) {
    if (!Valid(index) || !code) return;
    const JitPrecompiledEntry& e = Table().entries[index];
    for (ULONG r = 0; r < e.ref_count; ++r) {
        const ULONG o = e.refs[r];
        // A reference lies three bytes past the start of its window. With 8-byte windows and 20
        // bytes of code, 15 is the last offset accepted (12 + 8 = 20). Offsets below 3 are refused
        // first, since the unsigned subtraction would wrap.
        if (o < 3 || o - 3 + kWindow > e.code_size) continue;  // a reference outside the code
        WriteWindow(code + o - 3, reinterpret_cast<uintptr_t>(float_base));
    }
}

ULONG JitPrecompiledInputMask(LONG index, ULONG variant) {
    return Valid(index) && variant < 3 ? Table().entries[index].input_masks[variant] : 0;
}

const uint8_t* JitPrecompiledRoutineInfo(LONG index) {
    return Valid(index) && Table().infos ? Table().infos[index] : nullptr;
}

uintptr_t JitRoutineForPlaceholder(uint64_t key) {
    const RoutineKey keys[] = {
        {0xF4F4F411, JitMathRoutine(kJitMathPowMmx)},  {0xF4F4F412, JitMathRoutine(kJitMathPowSse2)},
        {0xF4F4F413, JitMathRoutine(kJitMathExp2Mmx)}, {0xF4F4F414, JitMathRoutine(kJitMathExp2Sse2)},
        {0xF4F4F415, JitMathRoutine(kJitMathLog2Mmx)}, {0xF4F4F416, JitMathRoutine(kJitMathLog2Sse2)},
        {0xF4F4F417, JitMathRoutine(kJitMathSin)},     {0xF4F4F418, JitMathRoutine(kJitMathCos)},
        {0xF4F4F419, JitMathRoutine(kJitMathPowLit)},  {0xF4F4F4FF, nullptr},
        {0xFFFFFFFF, nullptr},
    };
    for (const RoutineKey& k : keys)
        if (k.key == key) return reinterpret_cast<uintptr_t>(k.address);
    return 0;
}

// Works in place on the table's own code, hence the lock. It has to run before
// JitCopyPrecompiledCode, because copies made earlier keep their routine placeholders.
void JitPatchRoutineAddresses() {
    std::lock_guard<std::mutex> hold(g_patch_lock);
    const JitPrecompiledTable& t = Table();
    for (ULONG i = 0; i < t.count; ++i)
        Scan(t.entries[i].code, t.entries[i].code_size, kJitRoutinePlaceholderFirst, kJitRoutinePlaceholderLast,
             JitRoutineForPlaceholder);
}
