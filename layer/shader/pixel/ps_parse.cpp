// The parsers of ps_1_0-1_3, ps_1_4 and ps_2_0 token streams. Every read is
// bounded by the stream's length; a stream that would make more than 128
// records or more definitions than the record holds, names a register past
// the version's register files, or puts a parameter token where an
// instruction is expected is refused.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "layer/core/mem_alloc.h"
#include "layer/shader/pixel/ps_front.h"

namespace {

// ShapeOf maps each opcode to one of these and Parse switches on it. Record, NoDest and Op104 go
// on to the shared code that builds a record; Def and Dcl change the program's own state; Skip and
// NoParams add nothing.
enum class Shape : uint8_t {
    Skip,       // skipped with its parameter tokens
    NoParams,   // makes nothing, steps over no token
    Record,     // destination and `sources` sources
    NoDest,     // texkill: its operand as source 0
    Def,
    Dcl,
    Op104,      // destination, one source, an immediate in word 3
};

// For Record and NoDest, sources is an upper limit: Parse stops at the first word without the
// parameter bit and stores the number it found. Op104 needs exactly one.
struct OpShape {
    Shape shape;
    uint8_t sources;
};

enum class Version { Ps1x, Ps14, Ps20 };

bool In(uint32_t op, std::initializer_list<uint32_t> set) {
    for (uint32_t v : set)
        if (v == op) return true;
    return false;
}

// An opcode may change shape between versions: 89 makes nothing in ps_1_0-1_3, takes two sources
// in ps_1_4 and is skipped in ps_2_0. NoParams and Skip are not interchangeable: a parameter token
// left behind by NoParams is met where an instruction is expected, and the parse fails.
OpShape ShapeOf(Version v, uint32_t op) {
    switch (v) {
    case Version::Ps1x:
        if (op == kOpTexCoord || op == kOpTex) return {Shape::Record, 0};
        if (op == kOpMov || (op >= 67 && op <= 74) || op == 77 || (op >= 82 && op <= 86)) return {Shape::Record, 1};
        if (In(op, {2, 3, 5, 8, 9, 76})) return {Shape::Record, 2};
        if (In(op, {4, 18, 80, 88})) return {Shape::Record, 3};
        if (op == kOpTexKill) return {Shape::NoDest, 1};
        if (op == kOpDef) return {Shape::Def, 0};
        if (In(op, {0, 25, 26, 27, 30, 31, 38, 40, 41, 45, 47, 48, 87, 89, 93, 95, 96, kD3dPhaseOp}))
            return {Shape::NoParams, 0};
        return {Shape::Skip, 0};
    case Version::Ps14:
        if (In(op, {kOpMov, kOpTexCoord, kOpTex, kOpTexDepth})) return {Shape::Record, 1};
        if (In(op, {2, 3, 5, 8, 9, 89})) return {Shape::Record, 2};
        if (In(op, {4, 18, 80, 88})) return {Shape::Record, 3};
        if (op == kOpTexKill) return {Shape::NoDest, 1};
        if (op == kOpDef) return {Shape::Def, 0};
        if (In(op, {0, 25, 26, 27, 30, 31, 38, 40, 41, 45, 47, 48, 76, 77, 96, kD3dPhaseOp}) ||
            (op >= 67 && op <= 74) || (op >= 82 && op <= 86))
            return {Shape::NoParams, 0};
        return {Shape::Skip, 0};
    case Version::Ps20:
        if (In(op, {1, 6, 7, 14, 15, 19, 35, 36, 103})) return {Shape::Record, 1};
        if (In(op, {2, 3, 5, 8, 9, 10, 11, 13, 17, 20, 21, 22, 23, 24, 32, 33, 66, 102, 107}))
            return {Shape::Record, 2};
        if (In(op, {4, 18, 37, 88, 90, 105, 106})) return {Shape::Record, 3};
        if (op == kOpTexKill) return {Shape::NoDest, 1};
        if (op == 104) return {Shape::Op104, 1};
        if (op == kOpDef) return {Shape::Def, 0};
        if (op == kOpDcl) return {Shape::Dcl, 0};
        if (op == kOpNop) return {Shape::NoParams, 0};
        return {Shape::Skip, 0};
    }
    return {Shape::Skip, 0};
}

// Register limits of the versions: ps_1_0-1_3 have r0-r1, c0-c7, t0-t3 and
// v0-v1, ps_1_4 r0-r5, c0-c7, t0-t5 and v0-v1.
bool RegisterFits(Version v, uint32_t token) {
    // The limits are exclusive, so r2 fails in ps_1_0-1_3 (2 < 2 is false) and passes in ps_1_4 (2
    // < 6). Register types without a case are accepted with any number.
    const uint32_t n = D3dRegNum(token);
    const uint32_t type = D3dRegTypeOf(token);
    if (v != Version::Ps20) {
        const bool ps14 = v == Version::Ps14;
        switch (type) {
        case kD3dRegTemp: return n < (ps14 ? 6u : 2u);
        case kD3dRegConst: return n < 8;
        case kD3dRegTexture: return n < (ps14 ? 6u : 4u);
        case kD3dRegInput: return n < 2;
        default: return true;
        }
    }
    switch (type) {
    case kD3dRegTemp: return n < 32;
    case kD3dRegConst: return n < 32;
    case kD3dRegTexture: return n < 8;
    case kD3dRegInput: return n < 8;
    case kD3dRegColorOut: return n < 4;
    case kD3dRegSampler: return n < 16;
    default: return true;
    }
}

// Infinities become plus or minus FLT_MAX, while a NaN is handed back as it came.
float ClampFinite(float f) {
    if (std::isnan(f)) return f;
    if (f > FLT_MAX) return FLT_MAX;
    if (f < -FLT_MAX) return -FLT_MAX;
    return f;
}

// pos never exceeds n, because each advance is tested against the words left; n - pos therefore
// cannot wrap.
struct Reader {
    const uint32_t* t;
    uint32_t n;
    uint32_t pos;
    bool More() const { return pos < n; }
    bool Param() const { return pos < n && (t[pos] & kD3dParamBit); }
};

// Runs before a new parse and on failures after the copies are attached. Clearing the pointers
// lets it run again on the same program without a second free.
void DropCopies(ScShaderProgram* p) {
    if (p->defs) HostFree(p->defs);
    if (p->tokens) HostFree(p->tokens);
    p->defs = nullptr;
    p->tokens = nullptr;
    p->tokenLength = 0;
    p->defCount = p->defCapacity = 0;
}

// The end token is the one way to succeed. Records are appended at ir.recordCount, which is
// neither reset here nor rolled back when the stream is refused; the token copy and the
// definitions are released in that case.
bool Parse(Version v, const ScPsCreateRecord* rec, ScShaderProgram* p) {
    if (!rec || !p || !p->ir || !rec->tokens || rec->length < 4) return false;
    ScIrArea& ir = *p->ir;
    const uint32_t capacity = v == Version::Ps20 ? kScDefsLarge : kScDefsSmall;
    DropCopies(p);
    void* defs = nullptr;
    void* copy = nullptr;
    // A trailing partial word is dropped: 10 bytes become 8, that is 2 words.
    const uint32_t bytes = rec->length & ~3u;
    if (HostAllocTagged(sizeof(ScConstDef) * capacity, kTag3D, &defs) != kLayerOk || !defs ||
        HostAllocTagged(bytes, kTag3D, &copy) != kLayerOk || !copy) {
        if (defs) HostFree(defs);
        if (copy) HostFree(copy);
        return false;
    }
    std::memset(defs, 0, sizeof(ScConstDef) * capacity);
    std::memcpy(copy, rec->tokens, bytes);
    p->defs = static_cast<ScConstDef*>(defs);
    p->defCapacity = capacity;
    p->tokens = static_cast<uint32_t*>(copy);
    p->tokenLength = bytes;

    // Word 0 is stepped over unread, so the version comes from the caller alone. A stream of one
    // word never enters the loop and fails.
    Reader r{p->tokens, bytes / 4, 1};
    auto fail = [&]() {
        DropCopies(p);
        return false;
    };
    while (r.More()) {
        const uint32_t tok = r.t[r.pos++];
        if (tok == kD3dEndToken) return true;
        if (tok & kD3dParamBit) return fail();
        const uint32_t op = D3dOpcode(tok);
        if (op == kD3dCommentOp) {
            const uint32_t skip = (tok >> 16) & 0x7FFF;
            // Compared with the words left rather than added to pos, so no sum can pass the end.
            // With n = 10 and pos = 4, a skip of 6 is accepted and 7 is refused.
            if (skip > r.n - r.pos) return fail();
            r.pos += skip;
            continue;
        }
        const OpShape s = ShapeOf(v, op);
        switch (s.shape) {
        case Shape::NoParams: continue;
        case Shape::Skip:
            while (r.Param()) ++r.pos;
            continue;
        case Shape::Dcl: {
            // The length field must say two words. The second is the register; the first is
            // stepped over unread.
            if (((tok >> 24) & 0xF) != 2 || r.n - r.pos < 2) return fail();
            const uint32_t dst = r.t[r.pos + 1];
            r.pos += 2;
            if (!(dst & kD3dParamBit) || !RegisterFits(v, dst)) return fail();
            if (D3dRegTypeOf(dst) == kD3dRegTexture) ++p->state.texDeclCount;
            continue;
        }
        case Shape::Def: {
            if (r.n - r.pos < 5) return fail();
            const uint32_t dst = r.t[r.pos];
            if (!(dst & kD3dParamBit) || D3dRegTypeOf(dst) != kD3dRegConst || !RegisterFits(v, dst)) return fail();
            if (p->defCount >= p->defCapacity) return fail();
            // Definitions keep stream order, and a register defined twice takes two entries.
            ScConstDef& d = p->defs[p->defCount++];
            d.reg = D3dRegNum(dst);
            for (uint32_t i = 0; i < 4; ++i) {
                float f;
                // These words are raw float bits, so they are taken by position without a
                // parameter-bit test.
                std::memcpy(&f, &r.t[r.pos + 1 + i], 4);
                d.v[i] = ClampFinite(f);
            }
            r.pos += 5;
            continue;
        }
        default: break;
        }
        if (ir.recordCount >= kScIrMaxRecords) return fail();
        ScIrInst rec2{};
        // The whole token is kept, so ScIsCoissuedToken can still be asked about the record's word
        // 0.
        rec2.w[0] = tok;
        uint32_t count = 0;
        if (s.shape != Shape::NoDest) {
            if (!r.Param() || !RegisterFits(v, r.t[r.pos])) return fail();
            rec2.w[1] = r.t[r.pos++];
        }
        // Fewer sources than the shape allows are accepted. A surplus one stays in the stream and
        // makes the next round fail, since it carries the parameter bit.
        while (count < s.sources && r.Param()) {
            if (!RegisterFits(v, r.t[r.pos])) return fail();
            rec2.w[2 + count++] = r.t[r.pos++];
        }
        if (s.shape == Shape::Op104) {
            if (count != 1 || !r.More()) return fail();
            // The immediate takes the slot of a second source but is left out of the count, so the
            // register checks do not read it as an operand.
            rec2.w[3] = r.t[r.pos++];
        }
        rec2.w[6] = count;
        rec2.w[7] = ir.recordCount;
        for (uint32_t i = 0; i < count; ++i)
            if (D3dRegTypeOf(rec2.w[2 + i]) == kD3dRegMisc) p->state.readsMiscRegister = 1;
        ir.records[ir.recordCount++] = rec2;
    }
    // The stream ended without its end token.
    return fail();
}

}  // namespace

bool ScParsePs1Tokens(const ScPsCreateRecord* record, ScShaderProgram* program) {
    return Parse(Version::Ps1x, record, program);
}
bool ScParsePs14Tokens(const ScPsCreateRecord* record, ScShaderProgram* program) {
    return Parse(Version::Ps14, record, program);
}
bool ScParsePs2Tokens(const ScPsCreateRecord* record, ScShaderProgram* program) {
    return Parse(Version::Ps20, record, program);
}

// The second test keeps a parameter token with the same bit set from passing as an instruction.
bool ScIsCoissuedToken(uint32_t token) { return (token & kD3dCoissueBit) && !(token & kD3dParamBit); }

// Fills a record in the layout Parse uses and clears the rest. All three sources are stored
// whatever count says, but just the first count of them can set readsMiscRegister. A null program
// skips that flag alone.
void ScMakeIrInst(ScShaderProgram* program, ScIrInst* out, uint32_t op, uint32_t dst, uint32_t s0, uint32_t s1,
                  uint32_t s2, uint32_t count, uint32_t position) {
    if (!out) return;
    *out = {};
    out->w[0] = op;
    out->w[1] = dst;
    out->w[2] = s0;
    out->w[3] = s1;
    out->w[4] = s2;
    out->w[6] = count;
    out->w[7] = position;
    for (uint32_t i = 0; i < count && i < 3; ++i)
        if (program && D3dRegTypeOf(out->w[2 + i]) == kD3dRegMisc) program->state.readsMiscRegister = 1;
}
