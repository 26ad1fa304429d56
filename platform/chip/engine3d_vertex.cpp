// The vertex program of the generation-4 3D engine (engine3d.h): the
// loaded instructions run on every vertex with the loaded constants, the
// inputs fetched as the input words say; primitives of the results
// clipped in clip space, divided by w and mapped to the viewport.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/chip/engine3d_internal.h"

namespace plat {

namespace vs = vs_hw_interp;

constexpr uint32_t kMemVsProgram = 0x40, kMemVsConstants = 0x41;
constexpr uint32_t kRegInt = 256, kRegBool = 272, kRegDriver = 288;
constexpr uint32_t kDrvScale = 0, kDrvOffset = 1;  // D0, D1: the viewport mapping
// Clip-space limits of x and y (the guard band, times w): positions stay
// inside the range the rasterizer takes, and the viewport, inside [-w, w],
// is never cut.
constexpr float kGuardBand = 64.0f;
constexpr uint32_t kDeclTypes = 17;

struct Eng3dVsInput {
    bool fed = false;
    uint32_t offset = 0, type = 0, stream = 0;
};

// A stream of index data (words 1908 + 4 k).
struct Eng3dVsStream {
    uint64_t address = 0;
    uint32_t stride = 0;
    bool instance = false;  // instance data: read at vertex 0
};

struct Eng3dVsState {
    std::vector<uint32_t> words;
    vs::Program program;
    // The constants, with each vertex's inputs and outputs (the draw's
    // vertices run one after another).
    mutable vs::Machine machine;
    Eng3dVsInput input[vs::kVsInputs];
    Eng3dVsStream stream[nivra::kG4Streams];
    uint32_t span = 0;
    float scale[4] = {}, offset[4] = {};
};

namespace {

// Bytes of each D3DDECLTYPE.
constexpr uint32_t kTypeBytes[kDeclTypes] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};

// An element of declaration type `type` at p, as Direct3D 9 expands it:
// missing components 0, the fourth 1.
void Decode(uint32_t type, const uint8_t* p, float out[4]) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    auto u16 = [&](int i) {
        uint16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        return v;
    };
    auto s16 = [&](int i) { return static_cast<int16_t>(u16(i)); };
    uint32_t w;
    std::memcpy(&w, p, 4);
    switch (type) {
    case 0: case 1: case 2: case 3: std::memcpy(out, p, 4 * (type + 1)); break;
    case 4:  // D3DCOLOR: red, green, blue, alpha from bytes 2, 1, 0, 3
        out[0] = p[2] / 255.0f, out[1] = p[1] / 255.0f, out[2] = p[0] / 255.0f, out[3] = p[3] / 255.0f;
        break;
    case 5: for (int i = 0; i < 4; ++i) out[i] = p[i]; break;
    case 6: out[0] = s16(0), out[1] = s16(1); break;
    case 7: for (int i = 0; i < 4; ++i) out[i] = s16(i); break;
    case 8: for (int i = 0; i < 4; ++i) out[i] = p[i] / 255.0f; break;
    case 9: for (int i = 0; i < 2; ++i) out[i] = std::max(-1.0f, s16(i) / 32767.0f); break;
    case 10: for (int i = 0; i < 4; ++i) out[i] = std::max(-1.0f, s16(i) / 32767.0f); break;
    case 11: for (int i = 0; i < 2; ++i) out[i] = u16(i) / 65535.0f; break;
    case 12: for (int i = 0; i < 4; ++i) out[i] = u16(i) / 65535.0f; break;
    case 13: for (int i = 0; i < 3; ++i) out[i] = float((w >> (10 * i)) & 0x3FF); break;
    case 14:
        for (int i = 0; i < 3; ++i) {
            const int32_t v = static_cast<int32_t>(((w >> (10 * i)) & 0x3FF) << 22) >> 22;
            out[i] = std::max(-1.0f, v / 511.0f);
        }
        break;
    case 15: out[0] = Eng3dHalf(u16(0)), out[1] = Eng3dHalf(u16(1)); break;
    case 16: for (int i = 0; i < 4; ++i) out[i] = Eng3dHalf(u16(i)); break;
    default: break;
    }
}

float Bits(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// A vertex on its way through clipping: the outputs, linear in clip space.
using Out = Eng3dVsVertex;

Out Mix(const Out& a, const Out& b, float t) {
    Out r = a;
    for (uint32_t o = 0; o < vs::kVsOutputs; ++o)
        for (int c = 0; c < 4; ++c) r.out[o][c] = a.out[o][c] + t * (b.out[o][c] - a.out[o][c]);
    return r;
}

// The clip planes as distances (inside: >= 0): 0 <= z, z <= w, the guard
// band on x and y, and a w above 0.
constexpr int kPlanes = 7;
constexpr float kLeastW = 1e-6f;
float Distance(const Out& v, int plane) {
    const float* p = v.out[vs::kVsOutPosition];
    switch (plane) {
    case 0: return p[2];
    case 1: return p[3] - p[2];
    case 2: return kGuardBand * p[3] - p[0];
    case 3: return kGuardBand * p[3] + p[0];
    case 4: return kGuardBand * p[3] - p[1];
    case 5: return kGuardBand * p[3] + p[1];
    default: return p[3] - kLeastW;
    }
}

bool Inside(const Out& v) {
    for (int k = 0; k < kPlanes; ++k)
        if (!(Distance(v, k) >= 0.0f)) return false;
    return true;
}

float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// The screen vertex of a clipped one: x / w, y / w mapped by D0 and D1, the
// depth z / w (the per-fragment side maps it to the viewport's depth
// range), 1 / w, the colours clamped to 0-1.
Eng3dVertex Screen(const Eng3dVsState& vs, const Eng3dPrimState& p, const Out& v) {
    Eng3dVertex r;
    const float* pos = v.out[vs::kVsOutPosition];
    const float rhw = 1.0f / pos[3];
    const double x = double(pos[0]) * rhw * vs.scale[0] + vs.offset[0];
    const double y = double(pos[1]) * rhw * vs.scale[1] + vs.offset[1];
    // Positions the registers map far off (or to no number) are held where
    // the rasterizer's arithmetic stays exact; the target clips them.
    auto snap = [](double v) {
        constexpr double kLimit = 1 << 24;
        return std::isfinite(v) ? std::llround(std::clamp(v, -kLimit, kLimit) * 16.0) : 0;
    };
    r.x = snap(x);
    r.y = snap(y);
    r.z = pos[2] * rhw;
    r.rhw = rhw;
    for (int k = 0; k < 2; ++k)
        for (int c = 0; c < 4; ++c) r.color[k][c] = Clamp01(v.out[vs::kVsOutColor0 + k][c]);
    r.fog = v.fog ? Clamp01(v.out[vs::kVsOutFog][0]) : 1.0f;
    r.point_size = v.point_size ? v.out[vs::kVsOutPointSize][0] : p.point_max;
    for (uint32_t t = 0; t < kEng3dTexCoords; ++t) std::memcpy(r.tex[t], v.out[vs::kVsOutTexCoord0 + t], 16);
    return r;
}

// A convex polygon of clip-space vertices; edge[i] says whether the edge
// from vertex i to the next is drawn by a wireframe.
constexpr int kMaxPolygon = 3 + kPlanes;
struct Polygon {
    Out v[kMaxPolygon];
    bool edge[kMaxPolygon] = {};
    int n = 0;
};

void ClipPolygon(Polygon* poly) {
    for (int k = 0; k < kPlanes && poly->n; ++k) {
        Polygon out;
        for (int i = 0; i < poly->n; ++i) {
            const Out& a = poly->v[i];
            const Out& b = poly->v[(i + 1) % poly->n];
            const float da = Distance(a, k), db = Distance(b, k);
            const bool ia = da >= 0.0f, ib = db >= 0.0f;
            if (ia) {
                out.v[out.n] = a;
                out.edge[out.n++] = poly->edge[i];
            }
            if (ia != ib && out.n < kMaxPolygon) {
                const float t = da / (da - db);
                out.v[out.n] = Mix(a, b, t);
                // Entering: the rest of a's edge is drawn; leaving: the new
                // edge along the plane is not.
                out.edge[out.n++] = ia ? false : poly->edge[i];
            }
        }
        *poly = out;
    }
}

}  // namespace

bool Eng3dVertexBegin(EngState& s, const Eng3d& e, std::shared_ptr<const Eng3dVsState>* out) {
    out->reset();
    const uint32_t word = Eng3dWord(e, nivra::kG4WordVertexProgram);
    const uint32_t count = word & nivra::kG4VertexProgramCountBits;
    if (count == 0) return true;
    const uint32_t last = (word >> nivra::kG4VertexProgramLastShift) & nivra::kG4VertexProgramCountBits;
    auto p = std::make_shared<Eng3dVsState>();
    const auto it = e.memory.find(kMemVsProgram);
    if (count > vs::kVsMaxInstructions || last >= count || it == e.memory.end() || it->second.size() < 4u * count) {
        FAULT3D(s, BadDraw, "a vertex program of %u instructions ending after %u that was not all loaded", count, last);
        return false;
    }
    p->words.assign(it->second.begin(), it->second.begin() + 4 * count);
    p->program = {p->words.data(), count, last};
    uint32_t at = 0;
    if (const char* why = vs::Unsupported(p->program, &at)) {
        FAULT3D(s, Unsupported3d, "vertex program instruction %u: %s", at, why);
        return false;
    }
    // The constants as loaded (registers not loaded read 0).
    const auto c = e.memory.find(kMemVsConstants);
    auto reg = [&](uint32_t r, uint32_t lane) {
        const uint64_t n = 4 * uint64_t{r} + lane;
        return c != e.memory.end() && n < c->second.size() ? c->second[n] : 0u;
    };
    vs::Machine& m = p->machine;
    for (uint32_t r = 0; r < vs::kVsFloatConstants; ++r)
        for (uint32_t l = 0; l < 4; ++l) m.consts[r].v[l] = Bits(reg(r, l));
    for (uint32_t r = 0; r < vs::kVsIntConstants; ++r)
        for (uint32_t l = 0; l < 4; ++l) m.ints[r][l] = static_cast<int32_t>(reg(kRegInt + r, l));
    for (uint32_t r = 0; r < vs::kVsBoolConstants; ++r) m.bools[r] = reg(kRegBool + r, 0);
    for (uint32_t r = 0; r < vs::kVsDriverRegisters; ++r)
        for (uint32_t l = 0; l < 4; ++l) m.driver[r].v[l] = Bits(reg(kRegDriver + r, l));
    for (int l = 0; l < 4; ++l) {
        p->scale[l] = m.driver[kDrvScale].v[l];
        p->offset[l] = m.driver[kDrvOffset].v[l];
    }
    for (uint32_t i = 0; i < vs::kVsInputs; ++i) {
        const uint32_t w = Eng3dWord(e, nivra::kG4WordVertexInputs + i);
        if (!(w & nivra::kG4VertexInputFed)) continue;
        Eng3dVsInput& in = p->input[i];
        in.fed = true;
        in.offset = w & nivra::kG4VertexInputOffsetBits;
        in.type = (w >> nivra::kG4VertexInputTypeShift) & 0x1F;
        in.stream = (w >> nivra::kG4VertexInputStreamShift) & nivra::kG4VertexInputStreamBits;
        if (in.type >= kDeclTypes) {
            FAULT3D(s, BadDraw, "vertex input %u of unknown declaration type %u (word 0x%06X)", i, in.type, w);
            return false;
        }
        p->span = std::max(p->span, in.offset + kTypeBytes[in.type]);
    }
    for (uint32_t k = 0; k < nivra::kG4Streams; ++k) {
        auto word = [&](uint32_t n) { return Eng3dWord(e, nivra::G4StreamWord(k, n)); };
        Eng3dVsStream& st = p->stream[k];
        st.address = uint64_t{word(nivra::kG4StreamAddressLow)} | uint64_t{word(nivra::kG4StreamAddressHigh)} << 24;
        st.stride = word(nivra::kG4StreamStride);
        st.instance = (word(nivra::kG4StreamFrequency) & nivra::kG4StreamInstanceData) != 0;
    }
    *out = std::move(p);
    return true;
}

uint32_t Eng3dVertexSpan(const Eng3dVsState& p) { return p.span; }

bool Eng3dVertexInputs(EngState& s, const Eng3dVsState& p, const uint8_t* vertex, uint32_t index, uint32_t element,
                       const uint8_t* in[vs::kVsInputs]) {
    for (uint32_t i = 0; i < vs::kVsInputs; ++i) {
        const Eng3dVsInput& x = p.input[i];
        in[i] = nullptr;
        if (!x.fed) continue;
        if (vertex) {
            in[i] = vertex + x.offset;
            continue;
        }
        const Eng3dVsStream& st = p.stream[x.stream];
        const uint64_t at = st.address + (st.instance ? 0 : uint64_t{index}) * st.stride + x.offset;
        in[i] = EngLocal(s, at, kTypeBytes[x.type]);
        if (!in[i]) {
            EngFault(s, EngineFaultKind::BusAddress, at,
                     "3d: input %u of vertex %u (index %u, stream %u) at 0x%llX is outside video memory", i, element,
                     index, x.stream, static_cast<unsigned long long>(at));
            return false;
        }
    }
    return true;
}

void Eng3dVertexRun(EngState& s, const Eng3dVsState& p, const uint8_t* const in[vs::kVsInputs], Eng3dVsVertex* out) {
    vs::Machine& m = p.machine;
    for (uint32_t o = 0; o < vs::kVsOutputs; ++o) {
        m.outputs[o] = {};
        m.written[o] = 0;
    }
    for (uint32_t i = 0; i < vs::kVsInputs; ++i) {
        m.inputs[i] = {{0.0f, 0.0f, 0.0f, 1.0f}};
        if (p.input[i].fed) Decode(p.input[i].type, in[i], m.inputs[i].v);
    }
    if (!vs::RunDecoded(p.program, &m)) FAULT3D(s, BadDraw, "the vertex program did not end within its step bound");
    for (uint32_t o = 0; o < vs::kVsOutputs; ++o) {
        // Unwritten lanes: (0, 0, 0, 1); the diffuse colour white, the specular black.
        const float lane = o == vs::kVsOutColor0 ? 1.0f : 0.0f, w = o == vs::kVsOutColor0 + 1 ? 0.0f : 1.0f;
        const float none[4] = {lane, lane, lane, w};
        for (int c = 0; c < 4; ++c) out->out[o][c] = (m.written[o] >> c) & 1 ? m.outputs[o].v[c] : none[c];
    }
    out->fog = m.written[vs::kVsOutFog] & 1;
    out->point_size = m.written[vs::kVsOutPointSize] & 1;
}

void Eng3dVsTriangle(Eng3d& e, const Eng3dPixelState& ps, const Eng3dPrimState& p, const Eng3dVsState& vs,
                     const Eng3dVsVertex& v0, const Eng3dVsVertex& v1, const Eng3dVsVertex& v2, uint32_t edges) {
    if (Inside(v0) && Inside(v1) && Inside(v2)) {
        Eng3dTriangleFill(e, ps, p, Screen(vs, p, v0), Screen(vs, p, v1), Screen(vs, p, v2), edges);
        return;
    }
    Polygon poly;
    poly.v[0] = v0, poly.v[1] = v1, poly.v[2] = v2;
    poly.edge[0] = edges & 1, poly.edge[1] = (edges >> 1) & 1, poly.edge[2] = (edges >> 2) & 1;
    poly.n = 3;
    ClipPolygon(&poly);
    if (poly.n < 3) return;
    Eng3dVertex screen[kMaxPolygon];
    for (int i = 0; i < poly.n; ++i) {
        if (p.flat) std::memcpy(poly.v[i].out[vs::kVsOutColor0], v0.out[vs::kVsOutColor0], 2 * sizeof v0.out[0]);
        screen[i] = Screen(vs, p, poly.v[i]);
    }
    // A fan from the first vertex: its inner edges are not drawn.
    for (int i = 1; i + 1 < poly.n; ++i) {
        const uint32_t drawn = (i == 1 && poly.edge[0] ? 1u : 0u) | (poly.edge[i] ? 2u : 0u) |
                               (i + 2 == poly.n && poly.edge[poly.n - 1] ? 4u : 0u);
        Eng3dTriangleFill(e, ps, p, screen[0], screen[i], screen[i + 1], drawn);
    }
}

void Eng3dVsLine(Eng3d& e, const Eng3dPixelState& ps, const Eng3dPrimState& p, const Eng3dVsState& vs,
                 const Eng3dVsVertex& a, const Eng3dVsVertex& b) {
    float t0 = 0.0f, t1 = 1.0f;
    for (int k = 0; k < kPlanes; ++k) {
        const float da = Distance(a, k), db = Distance(b, k);
        if (!(da >= 0.0f) && !(db >= 0.0f)) return;
        if (!(da >= 0.0f)) t0 = std::max(t0, da / (da - db));
        else if (!(db >= 0.0f)) t1 = std::min(t1, da / (da - db));
    }
    if (!(t0 < t1)) return;
    Out ca = t0 > 0.0f ? Mix(a, b, t0) : a, cb = t1 < 1.0f ? Mix(a, b, t1) : b;
    if (p.flat) std::memcpy(cb.out[vs::kVsOutColor0], a.out[vs::kVsOutColor0], 2 * sizeof a.out[0]);
    Eng3dLine(e, ps, p, Screen(vs, p, ca), Screen(vs, p, cb));
}

void Eng3dVsPoint(Eng3d& e, const Eng3dPixelState& ps, const Eng3dPrimState& p, const Eng3dVsState& vs,
                  const Eng3dVsVertex& v) {
    if (Inside(v)) Eng3dPoint(e, ps, p, Screen(vs, p, v));  // a point is clipped by its centre
}

}  // namespace plat
