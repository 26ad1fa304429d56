// Output write generator: writes the group's outputs in the hardware vertex
// layout, with clip codes, plane distances, the near-plane mask and the
// division by w as the parameter flags ask, advances the output address and
// lowers the remaining count. Only lanes below the remaining count are
// written, so the caller's buffers need room for the vertices of the run
// alone (the tail of the last group is masked).
#include <array>
#include <cstring>
#include <new>

#include "layer/vscodegen/jit_emit.h"
#include "layer/vscodegen/jit_generators.h"

using namespace jitemit;

namespace {

constexpr std::array<std::array<uint32_t, 4>, 16> MakeBits() {
    std::array<std::array<uint32_t, 4>, 16> t{};
    for (uint32_t b = 0; b < 16; ++b) t[b] = {1u << b, 1u << b, 1u << b, 1u << b};
    return t;
}
alignas(16) constexpr std::array<std::array<uint32_t, 4>, 16> kBits = MakeBits();
alignas(16) const float kOne4[4] = {1.0f, 1.0f, 1.0f, 1.0f};
alignas(16) const float kHalf4[4] = {0.5f, 0.5f, 0.5f, 0.5f};
alignas(16) const float k255x4[4] = {255.0f, 255.0f, 255.0f, 255.0f};
alignas(16) const uint32_t kTiny4[4] = {0x36800000, 0x36800000, 0x36800000, 0x36800000};  // 2^-18

constexpr ULONG kSaved[] = {kRax, kRcx, kRdx, kRbx, kRsi, kRdi};
constexpr ULONG kScratch = 0x50;

void Movaps(JitCodeBuffer* b, ULONG dst, ULONG src) { SseReg(b, 0, 0x28, dst, src); }
void Ps(JitCodeBuffer* b, uint8_t op, ULONG dst, ULONG src) { SseReg(b, 0, op, dst, src); }  // 58 add 59 mul 5C sub 5E div
void PsAbs(JitCodeBuffer* b, uint8_t op, ULONG dst, const void* v) { SseAbs(b, 0, op, dst, v); }
void Spill(JitCodeBuffer* b, ULONG xmm, LONG disp) { SseMem(b, 0, 0x11, xmm, kRsp, disp); }   // movups [rsp+d]
void Unspill(JitCodeBuffer* b, ULONG xmm, LONG disp) { SseMem(b, 0, 0x10, xmm, kRsp, disp); }
void Broadcast(JitCodeBuffer* b, ULONG xmm, const float* v) {
    SseAbs(b, 0xF3, 0x10, xmm, v);
    JitEmit0FImm8(b, 0xC6, xmm, xmm, 0);  // shufps xmm, xmm, 0
}
// ORs bit `bit` into xmm5 in every lane whose value in xmm4 has its sign set.
void SignBit(JitCodeBuffer* b, ULONG bit) {
    JitEmitGroupImm8(b, 0x72, 3, 4, 4, 31, 0, 2);  // psrad xmm4, 31
    SseAbs(b, 0x66, 0xDB, 4, kBits[bit].data());    // pand
    SseReg(b, 0x66, 0xEB, 5, 4);                    // por xmm5, xmm4
}
// xmm4 = the dot product of `plane` with (x, y, z, w) in xmm0-xmm3.
void Dot(JitCodeBuffer* b, const float* plane) {
    Broadcast(b, 4, plane);
    Ps(b, 0x59, 4, 0);
    for (ULONG c = 1; c < 4; ++c) {
        Broadcast(b, 7, plane + c);
        Ps(b, 0x59, 7, c);
        Ps(b, 0x58, 4, 7);
    }
}
// Guard for lane l: skips to `skip` when the remaining count (at [rcx]) is l or less.
void LaneGuard(JitCodeBuffer* b, ULONG l, ULONG skip) {
    if (l == 0) return;
    CmpMem32Imm8(b, kRcx, uint8_t(l + 1));
    JitEmitJccLabel(b, 0x820F, skip);
}
void CopyDword(JitCodeBuffer* b, ULONG src, LONG sdisp, ULONG dst, LONG ddisp) {
    Load32(b, kRax, src, sdisp);
    Store32(b, dst, ddisp, kRax);
}

LONG Offset(JitOutputGenerator* g, ULONG bank) {
    uint8_t* a = JitMapOutputAddress(g->shader, g->machine->regs + bank);
    return static_cast<LONG>(a - g->machine->regs);
}

void ClipCodes(JitCodeBuffer* b, JitRunParams* p, ULONG variant) {
    JitEmitRegReg(b, 0x57, 5, 5, 0, 1);  // xorps xmm5, xmm5
    struct Edge {
        ULONG value, minus;  // value - minus, or value alone when minus is 8
        bool add;
    };
    // Against w before the divide: x < -w, x > w, y > w, y < -w, z < 0, z > w.
    const Edge edges[6] = {{0, 3, true}, {3, 0, false}, {3, 1, false}, {1, 3, true}, {2, 8, false}, {3, 2, false}};
    for (ULONG bit = 0; bit < 6; ++bit) {
        Movaps(b, 4, edges[bit].value);
        if (edges[bit].minus != 8) Ps(b, edges[bit].add ? 0x58 : 0x5C, 4, edges[bit].minus);
        SignBit(b, bit);
    }
    if (variant == 0) {
        for (ULONG axis = 0; axis < 2; ++axis) {
            // A = g0 * (x + w) / 2 + g1 * w (B likewise with y, g2, g3).
            Movaps(b, 6, axis);
            Ps(b, 0x58, 6, 3);
            PsAbs(b, 0x59, 6, kHalf4);
            Broadcast(b, 7, &p->limits[2 * axis]);
            Ps(b, 0x59, 6, 7);
            Broadcast(b, 7, &p->limits[2 * axis + 1]);
            Ps(b, 0x59, 7, 3);
            Ps(b, 0x58, 6, 7);
            const ULONG below = axis == 0 ? 12 : 15, above = axis == 0 ? 13 : 14;
            Movaps(b, 4, 6);
            SignBit(b, below);
            Movaps(b, 4, 3);
            Ps(b, 0x5C, 4, 6);
            SignBit(b, above);
        }
    }
    if ((p->flags & kJitParamUserPlanes) && (p->flags & kJitParamPlaneRecord))
        for (ULONG k = 0; k < 6; ++k)
            if (p->plane_mask & (1u << k)) {
                Dot(b, &p->planes[6 * k]);
                SignBit(b, 6 + k);
            }
}

// Stores xmm `reg` (four lanes) at the clip-code buffer, lanes below the
// count only, and advances the buffer by 16.
void StoreToClipBuffer(JitCodeBuffer* b, JitRunParams* p, ULONG reg) {
    Spill(b, reg, 0);
    MovImm(b, kRbx, &p->clip_buffer);
    LoadPtr(b, kRbx, kRbx, 0);
    MovImm(b, kRcx, &p->count);
    const ULONG end = JitNewLabel(b);
    for (ULONG l = 0; l < 4; ++l) {
        LaneGuard(b, l, end);
        CopyDword(b, kRsp, LONG(4 * l), kRbx, LONG(4 * l));
    }
    JitBindLabel(b, end);
    MovImm(b, kRax, &p->clip_buffer);
    JitEmitGroupImm8(b, 0x83, 0, 0, kRax, 16, 1, 0);  // add qword [rax], 16
}

// Writes xmm0-xmm3 as four 16-byte vertices at rsi + lane*stride.
void WritePositions(JitCodeBuffer* b, JitRunParams* p, ULONG stride) {
    for (ULONG c = 0; c < 4; ++c) Spill(b, c, LONG(16 * c));
    MovImm(b, kRcx, &p->count);
    const ULONG end = JitNewLabel(b);
    for (ULONG l = 0; l < 4; ++l) {
        LaneGuard(b, l, end);
        for (ULONG c = 0; c < 4; ++c) CopyDword(b, kRsp, LONG(16 * c + 4 * l), kRsi, LONG(l * stride + 4 * c));
    }
    JitBindLabel(b, end);
}

void ViewportMap(JitCodeBuffer* b, JitRunParams* p) {
    PsAbs(b, 0x58, 0, kOne4);  // x' = (x + 1) * vp0 + vp2
    Broadcast(b, 5, &p->viewport[0]);
    Ps(b, 0x59, 0, 5);
    Broadcast(b, 5, &p->viewport[2]);
    Ps(b, 0x58, 0, 5);
    SseAbs(b, 0, 0x10, 4, kOne4);  // y' = (1 - y) * vp1 + vp3
    Ps(b, 0x5C, 4, 1);
    Movaps(b, 1, 4);
    Broadcast(b, 5, &p->viewport[1]);
    Ps(b, 0x59, 1, 5);
    Broadcast(b, 5, &p->viewport[3]);
    Ps(b, 0x58, 1, 5);
    Broadcast(b, 5, &p->viewport[4]);  // z' = z * vp4 + vp5
    Ps(b, 0x59, 2, 5);
    Broadcast(b, 5, &p->viewport[5]);
    Ps(b, 0x58, 2, 5);
}

void Position(JitOutputGenerator* g, JitCodeBuffer* b, JitRunParams* p, const JitOutputFormat& f, ULONG stride) {
    const LONG pos = Offset(g, kJitPosBase);
    for (ULONG c = 0; c < 4; ++c) SseMem(b, 0, 0x10, c, kRdi, pos + LONG(16 * c));
    const ULONG flags = p->flags;
    if (flags & kJitParamClipCodes) {
        ClipCodes(b, p, g->variant);
        StoreToClipBuffer(b, p, 5);
    }
    if (flags & kJitParamPlaneDistances) {
        const ULONG records = p->record_count < kJitPlaneRecords ? p->record_count : kJitPlaneRecords;
        for (ULONG i = 0; i < records; ++i) {
            Dot(b, &p->planes[6 * i]);
            Spill(b, 4, 0);
            MovImm(b, kRcx, &p->count);
            const ULONG end = JitNewLabel(b);
            for (ULONG l = 0; l < 4; ++l) {
                LaneGuard(b, l, end);
                CopyDword(b, kRsp, LONG(4 * l), kRsi, LONG(f.plane_distances + 4 * i + l * stride));
            }
            JitBindLabel(b, end);
        }
    }
    if (flags & kJitParamNearMask) {
        JitEmitRegReg(b, 0x57, 6, 6, 0, 1);
        Movaps(b, 4, 2);
        JitEmit0FImm8(b, 0xC2, 4, 6, 1);  // cmpltps xmm4, 0
        StoreToClipBuffer(b, p, 4);
        MovImm(b, kRbx, &p->result[0]);
        for (ULONG l = 0; l < 4; ++l) {
            Load32(b, kRax, kRsp, LONG(4 * l));
            JitEmitRegMem(b, 0x09, kRax, kRbx, LONG(4 * l), 0, 0);  // or [rbx+4l], eax
        }
    }
    if (flags & (kJitParamViewport | kJitParamMatrix | kJitParamDivideOnly)) {
        if (g->info.word[0]) {  // rhw = 1 / (w + (w == 0 ? 2^-18 : 0))
            JitEmitRegReg(b, 0x57, 6, 6, 0, 1);
            Movaps(b, 7, 3);
            JitEmit0FImm8(b, 0xC2, 7, 6, 0);
            PsAbs(b, 0x54, 7, kTiny4);
            Ps(b, 0x58, 7, 3);
            SseAbs(b, 0, 0x10, 6, kOne4);
            Ps(b, 0x5E, 6, 7);
        } else {
            SseAbs(b, 0, 0x10, 6, kOne4);
        }
        for (ULONG c = 0; c < 3; ++c) Ps(b, 0x59, c, 6);
        if ((flags & kJitParamDivideOnly) && g->variant != 1)
            JitEmitAbsolute(b, 0, 1, 0x11, 6, g->machine->regs + kJitScalars.save_area);
        if (flags & kJitParamMatrix) {
            // Row r: m[r][0]*x + m[r][1]*y + m[r][2]*z + m[r][3] (the dot with w = 1).
            SseAbs(b, 0, 0x10, 3, kOne4);
            for (ULONG r = 0; r < 3; ++r) {
                Dot(b, &p->viewport[4 * r]);
                Spill(b, 4, LONG(16 * r));
            }
            for (ULONG r = 0; r < 3; ++r) Unspill(b, r, LONG(16 * r));
        } else if (flags & kJitParamViewport) {
            ViewportMap(b, p);
        }
        Movaps(b, 3, 6);
    }
    WritePositions(b, p, stride);
}

void PositionFromAux(JitOutputGenerator* g, JitCodeBuffer* b, JitRunParams* p, ULONG stride) {
    (void)g;
    MovImm(b, kRbx, &p->aux_buffer);
    LoadPtr(b, kRbx, kRbx, 0);
    MovImm(b, kRdx, &p->index_list);
    LoadPtr(b, kRdx, kRdx, 0);
    for (ULONG l = 0; l < 4; ++l) {
        if (l == 0) {
            JitEmitRegReg(b, 0x8B, kRax, kRbx, 1, 0);
        } else {
            LoadExtend(b, 0xB7, kRax, kRdx, LONG(2 * l));
            Shift32(b, 4, kRax, 4);
            AddPtr(b, kRax, kRbx);
        }
        for (ULONG c = 0; c < 4; ++c) {
            Load32(b, kRdi, kRax, LONG(4 * c));
            Store32(b, kRsp, LONG(16 * c + 4 * l), kRdi);
        }
    }
    for (ULONG c = 0; c < 4; ++c) Unspill(b, c, LONG(16 * c));
    if (p->flags & (kJitParamViewport | kJitParamMatrix)) ViewportMap(b, p);
    WritePositions(b, p, stride);
}

void Attributes(JitOutputGenerator* g, JitCodeBuffer* b, JitRunParams* p, const JitOutputFormat& f, ULONG stride) {
    MovImm(b, kRdi, g->machine->regs);
    // Colours, packed first: blue, green, red, alpha bytes per vertex, saturated.
    for (ULONG k = 0; k < 4; ++k) {
        if (!f.color[k]) continue;
        const LONG src = Offset(g, kJitColorBase + 64 * k);
        for (ULONG c = 0; c < 4; ++c) {
            SseMem(b, 0, 0x10, c, kRdi, src + LONG(16 * c));
            PsAbs(b, 0x59, c, k255x4);
            SseReg(b, 0x66, 0x5B, c, c);  // cvtps2dq, current rounding
        }
        SseReg(b, 0x66, 0x6B, 2, 1);  // packssdw: blue, green
        SseReg(b, 0x66, 0x6B, 0, 3);  // red, alpha
        SseReg(b, 0x66, 0x67, 2, 0);  // packuswb
        for (int pass = 0; pass < 2; ++pass) {
            SseReg(b, 0x66, 0x6F, 4, 2);                 // movdqa xmm4, xmm2
            JitEmitGroupImm8(b, 0x73, 3, 3, 4, 8, 0, 2);  // psrldq xmm4, 8
            SseReg(b, 0x66, 0x60, 2, 4);                 // punpcklbw xmm2, xmm4
        }
        Spill(b, 2, LONG(16 * k));
    }
    const JitOutputFormat* fp = &f;
    const bool scale_tex = (p->flags & kJitParamDivideOnly) && g->variant == 0;
    const bool full = (f.layout >> 16) != 0;
    ULONG textures = p->tex_count < 8 ? p->tex_count : 8;
    MovImm(b, kRcx, &p->count);
    const ULONG end = JitNewLabel(b);
    for (ULONG l = 0; l < 4; ++l) {
        LaneGuard(b, l, end);
        const LONG at = LONG(l * stride);
        if (fp->point_size) CopyDword(b, kRdi, Offset(g, kJitPtsBase) + LONG(4 * l), kRsi, at + fp->point_size);
        for (ULONG k = 0; k < 4; ++k)
            if (fp->color[k]) CopyDword(b, kRsp, LONG(16 * k + 4 * l), kRsi, at + fp->color[k]);
        if (fp->fog) CopyDword(b, kRdi, Offset(g, kJitFogBase) + LONG(4 * l), kRsi, at + fp->fog);
        for (ULONG t = 0; t < textures && fp->texture[t]; ++t) {
            ULONG n = g->info.word[15 + t];
            n = n == 0 ? 1 : n > 4 ? 4 : n;
            const ULONG written = full ? n : 2;
            const LONG src = Offset(g, kJitTexBase + 64 * t) + LONG(4 * l);
            for (ULONG c = 0; c < written; ++c) {
                const LONG dst = at + fp->texture[t] + LONG(4 * c);
                if (c >= n) {  // the second of two floats when the shader writes one
                    JitEmitRegMem(b, 0xC7, 0, kRsi, dst, 0, 0);
                    JitEmitDword(b, 0);
                } else if (scale_tex) {
                    SseMem(b, 0xF3, 0x10, 4, kRdi, src + LONG(16 * c));
                    SseMem(b, 0xF3, 0x59, 4, kRdi, LONG(kJitScalars.save_area + 4 * l));
                    SseMem(b, 0xF3, 0x11, 4, kRsi, dst);
                } else {
                    CopyDword(b, kRdi, src + LONG(16 * c), kRsi, dst);
                }
            }
        }
    }
    JitBindLabel(b, end);
}

// Copies the staged vertices below the remaining count (exactly their bytes)
// to the output address.
void CopyStaged(JitCodeBuffer* b, JitRunParams* p, ULONG stride) {
    MovImm(b, kRsi, p->staging);
    MovImm(b, kRdi, &p->output);
    LoadPtr(b, kRdi, kRdi, 0);
    MovImm(b, kRcx, &p->count);
    const ULONG end = JitNewLabel(b);
    for (ULONG l = 0; l < 4; ++l) {
        LaneGuard(b, l, end);
        ULONG off = 0;
        for (; off + 16 <= stride; off += 16) {
            SseMem(b, 0, 0x10, 0, kRsi, LONG(l * stride + off));  // movups
            SseMem(b, 0, 0x11, 0, kRdi, LONG(l * stride + off));
        }
        for (; off + 4 <= stride; off += 4) CopyDword(b, kRsi, LONG(l * stride + off), kRdi, LONG(l * stride + off));
    }
    JitBindLabel(b, end);
}

void Advance(JitCodeBuffer* b, JitRunParams* p, ULONG variant, ULONG stride) {
    MovImm(b, kRax, &p->output);
    MovImmValue(b, kRdx, 4ull * stride);
    JitEmitRegMem(b, 0x01, kRdx, kRax, 0, 1, 0);
    if (variant == 2) {
        MovImm(b, kRax, &p->index_list);
        JitEmitGroupImm8(b, 0x83, 0, 0, kRax, 8, 1, 0);  // add qword [rax], 8
        MovImm(b, kRcx, &p->count);
        CmpMem32Imm8(b, kRcx, 4);
        const ULONG last = JitNewLabel(b);
        JitEmitJccLabel(b, 0x860F, last);  // jbe: no next group, no word to read
        LoadPtr(b, kRbx, kRax, 0);
        LoadExtend(b, 0xB7, kRdx, kRbx, 0);
        Shift32(b, 4, kRdx, 4);
        MovImm(b, kRax, &p->aux_buffer);
        JitEmitRegMem(b, 0x01, kRdx, kRax, 0, 1, 0);
        JitBindLabel(b, last);
    }
}

void LowerCount(JitCodeBuffer* b, JitRunParams* p) {
    MovImm(b, kRcx, &p->count);
    Load32(b, kRax, kRcx, 0);
    JitEmitGroupImm8(b, 0x83, 3, 7, kRax, 4, 0, 0);  // cmp eax, 4
    const ULONG zero = JitNewLabel(b), store = JitNewLabel(b);
    JitEmitJccLabel(b, 0x860F, zero);
    JitEmitGroupImm8(b, 0x83, 3, 5, kRax, 4, 0, 0);  // sub eax, 4
    JitEmitJmpLabel(b, 0xE9, store);
    JitBindLabel(b, zero);
    JitEmitRegReg(b, 0x33, kRax, kRax, 0, 0);
    JitBindLabel(b, store);
    Store32(b, kRcx, 0, kRax);
}

}  // namespace

JitOutputGenerator::JitOutputGenerator(JitMachine* m, JitShader* s, const JitRoutineInfo* i, ULONG v,
                                       JitCodeBuffer* c)
    : code(c), machine(m), shader(s), variant(v) {
    if (i) info = *i;
}
JitOutputGenerator::~JitOutputGenerator() {
    JitCodeBuffer::Destroy(code);
    JitFree(copy.block);
}
JitOutputGenerator* JitOutputGenerator::Create(JitMachine* m, JitShader* s, const JitRoutineInfo* i, ULONG v) {
    JitCodeBuffer* c = JitCodeBuffer::Create();
    void* mem = c ? JitAlloc(sizeof(JitOutputGenerator)) : nullptr;
    if (!mem) {
        JitCodeBuffer::Destroy(c);
        return nullptr;
    }
    return new (mem) JitOutputGenerator(m, s, i, v, c);
}
void JitOutputGenerator::Destroy(JitOutputGenerator* g) {
    if (!g) return;
    g->~JitOutputGenerator();
    JitFree(g);
}

void JitApplyOutputDeclarations(JitOutputGenerator* g) {
    JitRunParams* p = g->params;
    if (!p) return;
    JitOutputFormat f;
    std::memcpy(&f, p->format, sizeof(f));
    const ULONG count = p->output_decl_count < kJitOutputDeclWords ? p->output_decl_count : kJitOutputDeclWords;
    const ULONG textures = p->tex_count < 8 ? p->tex_count : 8;
    bool position = false, psize = false, fog = false, color[2] = {false, false}, tex[8] = {};
    auto put = [](ULONG& word, ULONG offset) { word = (word & ~0x1FFu) | (offset & 0x1FF); };
    for (ULONG i = 0; i < count; ++i) {
        ULONG& w = p->output_decls[i];
        const ULONG usage = (w >> 9) & 0xF, index = (w >> 13) & 0xF;
        if (usage == 0 && !position) {
            position = true;
            put(w, 0);
        } else if (usage == 4 && !psize) {
            psize = true;
            if (g->info.word[1]) put(w, f.point_size);
        } else if (usage == 10 && index < 2 && !color[index]) {
            color[index] = true;
            if (g->info.word[2 + index]) put(w, f.color[index]);
        } else if (usage == 11 && !fog) {
            fog = true;
            if (g->info.word[6]) put(w, f.fog);
        } else if (usage == 5 && index < textures && !tex[index]) {
            tex[index] = true;
            if (g->info.word[7 + index]) put(w, f.texture[index]);
        }
    }
}

ULONG JitGenerateOutputCode(JitOutputGenerator* g) {
    JitRunParams* p = g->params;
    if (!p || p->count == 0) return 0;
    auto* entry = reinterpret_cast<uintptr_t*>(g->machine->regs + kJitScalars.output_entry);
    if (!g->regenerate && g->copy.block) {
        *entry = reinterpret_cast<uintptr_t>(g->copy.block);
        return 1;
    }
    JitOutputFormat f;
    std::memcpy(&f, p->format, sizeof(f));
    const ULONG stride = g->variant == 1 ? 16 : f.stride;
    JitCodeBuffer* b = g->code;
    JitRewind(b);
    for (ULONG r : kSaved) JitEmitPush(b, r);
    JitEmitGroupImm32(b, 0x81, 3, 5, kRsp, kScratch);  // sub rsp, scratch
    // Variant 2 with flag 0x100 writes the group into the staging area of the
    // parameter block and copies it out in one sequential pass; a group larger
    // than the area is written in place.
    const bool staged = g->variant == 2 && (p->flags & kJitParamStaging) && 4ull * stride <= kJitStagingBytes;
    if (staged) {
        MovImm(b, kRsi, p->staging);
    } else {
        MovImm(b, kRsi, &p->output);
        LoadPtr(b, kRsi, kRsi, 0);
    }
    if (g->variant == 2) {
        PositionFromAux(g, b, p, stride);
    } else {
        MovImm(b, kRdi, g->machine->regs);
        Position(g, b, p, f, stride);
    }
    if (g->variant != 1) Attributes(g, b, p, f, stride);
    if (staged) CopyStaged(b, p, stride);
    Advance(b, p, g->variant, stride);
    LowerCount(b, p);
    JitEmitGroupImm32(b, 0x81, 3, 0, kRsp, kScratch);
    for (int i = 5; i >= 0; --i) JitEmitPop(b, kSaved[i]);
    JitEmitByte(b, 0xC3);
    if (!JitKeepCode(b, &g->copy, 16)) return 0;
    *entry = reinterpret_cast<uintptr_t>(g->copy.block);
    g->regenerate = 0;
    return 1;
}
