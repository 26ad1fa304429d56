// The generation-4 3D engine: the words of the table port (registers, the
// viewport block, loads, draw commands and their data), primitive assembly
// and the triangle rasterizer (engine3d.h says what it reads and how).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/chip/engines_internal.h"

namespace plat {

namespace {
constexpr uint64_t kDataLimit = 1u << 22;       // words of one draw's data the engine holds
constexpr uint32_t kLoadWordsLimit = 0x10000;   // words of one load memory
constexpr float kCoordinateLimit = 1u << 20;    // screen positions beyond this are not set up
}  // namespace

struct Eng3d {
    uint32_t reg[kEng3dRegisters] = {};
    uint32_t viewport[kEng3dViewportWords] = {};
    std::unordered_map<uint32_t, std::vector<uint32_t>> memory;  // loads by memory number
    Engine3dBinding binding;

    // The select and how far its words went.
    uint32_t select = 0;
    uint64_t index = 0;        // words since the select
    uint64_t announced = 0;    // words a block announced (0: none)
    bool refused = false;      // this select's words were reported once already

    // The draw command waiting for its data.
    bool draw_pending = false;
    uint32_t count = 0;
    std::vector<uint32_t> data;

    Engine3dStats stats;
};

namespace {

enum class SelectKind { Registers, Commands, Data, Viewport, Load, KernelTable, Unknown };

SelectKind KindOf(uint32_t select) {
    if (select == kEng3dSelectRegisters) return SelectKind::Registers;
    if (select == kEng3dSelectCommands) return SelectKind::Commands;
    if (select == kEng3dSelectData) return SelectKind::Data;
    if (select == kEng3dSelectViewport) return SelectKind::Viewport;
    if ((select & 0x00FF0000u) == kEng3dLoadClass) return SelectKind::Load;
    if ((select & 0x00FF0000u) == 0x00020000u || select == 0x00FE0000u || select == 0xFE020000u)
        return SelectKind::KernelTable;
    return SelectKind::Unknown;
}

// --- the rasterizer --------------------------------------------------------------

struct Vertex {
    int64_t x = 0, y = 0;  // 1/16 pixel
    float rhw = 1.0f;
    float color[4] = {};   // blue, green, red, alpha: 0-255
};

struct Target {
    uint8_t* base = nullptr;
    uint32_t pitch = 0;
    int64_t left = 0, top = 0, right = 0, bottom = 0;  // clip rectangle, right and bottom exclusive
    uint32_t mask = 0;                                 // bytes of a pixel written, bit 0 the first
    bool opaque_alpha = false;                         // X8R8G8B8: the fourth byte is 0xFF
};

// One edge a -> b of a triangle of positive area: E(p) > 0 inside.
struct Edge {
    int64_t dx = 0, dy = 0, ax = 0, ay = 0;
    bool top_left = false;
    int64_t At(int64_t px, int64_t py) const { return dx * (py - ay) - dy * (px - ax); }
};

Edge MakeEdge(const Vertex& a, const Vertex& b) {
    Edge e;
    e.dx = b.x - a.x;
    e.dy = b.y - a.y;
    e.ax = a.x;
    e.ay = a.y;
    // Clockwise on screen (y down): a left edge runs upwards, a top edge
    // runs to the right.
    e.top_left = e.dy < 0 || (e.dy == 0 && e.dx > 0);
    return e;
}

bool Inside(const Edge& e, int64_t v) { return v > 0 || (v == 0 && e.top_left); }

int64_t CeilDiv16(int64_t v) { return -((-v) >> 4); }
int64_t FloorDiv16(int64_t v) { return v >> 4; }

uint8_t Channel(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(std::floor(v + 0.5f));
}

void Triangle(Eng3d& e, const Target& t, Vertex v0, Vertex v1, Vertex v2, bool flat) {
    ++e.stats.triangles;
    const int64_t area = (v1.x - v0.x) * (v2.y - v0.y) - (v2.x - v0.x) * (v1.y - v0.y);
    if (area == 0) {
        ++e.stats.degenerate;
        return;
    }
    if (e.reg[kEng3dRegControl1] & kEng3dCullOn) {
        const bool ccw = (e.reg[kEng3dRegBlendMode] & kEng3dCullCcw) != 0;
        if ((area > 0) != ccw) {  // positive area is clockwise
            ++e.stats.culled;
            return;
        }
    }
    if (area < 0) std::swap(v1, v2);  // v0, the flat colour's vertex, stays
    const double total = static_cast<double>(area < 0 ? -area : area);
    const Edge e12 = MakeEdge(v1, v2), e20 = MakeEdge(v2, v0), e01 = MakeEdge(v0, v1);

    const int64_t x0 = std::max(t.left, CeilDiv16(std::min({v0.x, v1.x, v2.x})));
    const int64_t x1 = std::min(t.right - 1, FloorDiv16(std::max({v0.x, v1.x, v2.x})));
    const int64_t y0 = std::max(t.top, CeilDiv16(std::min({v0.y, v1.y, v2.y})));
    const int64_t y1 = std::min(t.bottom - 1, FloorDiv16(std::max({v0.y, v1.y, v2.y})));
    if (x0 > x1 || y0 > y1) return;

    bool perspective = true;
    for (const Vertex* v : {&v0, &v1, &v2}) perspective &= std::isfinite(v->rhw) && v->rhw > 0.0f;
    const double q0 = perspective ? v0.rhw : 1.0, q1 = perspective ? v1.rhw : 1.0, q2 = perspective ? v2.rhw : 1.0;

    for (int64_t py = y0; py <= y1; ++py) {
        uint8_t* row = t.base + static_cast<uint64_t>(py) * t.pitch;
        for (int64_t px = x0; px <= x1; ++px) {
            const int64_t sx = px * 16, sy = py * 16;
            const int64_t w0 = e12.At(sx, sy), w1 = e20.At(sx, sy), w2 = e01.At(sx, sy);
            if (!Inside(e12, w0) || !Inside(e20, w1) || !Inside(e01, w2)) continue;
            uint8_t out[4];
            if (flat) {
                for (int c = 0; c < 4; ++c) out[c] = Channel(v0.color[c]);
            } else {
                const double b0 = w0 / total * q0, b1 = w1 / total * q1, b2 = w2 / total * q2;
                const double sum = b0 + b1 + b2;
                for (int c = 0; c < 4; ++c) {
                    const double v = (b0 * v0.color[c] + b1 * v1.color[c] + b2 * v2.color[c]) / sum;
                    out[c] = Channel(static_cast<float>(v));
                }
            }
            if (t.opaque_alpha) out[3] = 0xFF;
            uint8_t* p = row + static_cast<uint64_t>(px) * 4;
            for (int c = 0; c < 4; ++c)
                if (t.mask & (1u << c)) p[c] = out[c];
            ++e.stats.pixels;
        }
    }
}

// --- draws -------------------------------------------------------------------------

#define FAULT3D(s, kind, ...) EngFault(s, EngineFaultKind::kind, 0, "3d: " __VA_ARGS__)

// The state of a draw that this engine does not render yet, one fault each.
void ReportUnsupported(EngState& s, const Eng3d& e) {
    const uint32_t c0 = e.reg[kEng3dRegControl0], c1 = e.reg[kEng3dRegControl1];
    const uint32_t fill = (e.reg[kEng3dRegRaster] >> 4) & 3;
    if (e.reg[kEng3dRegBlendMode] & 0xF) FAULT3D(s, Unsupported3d, "blending (mode %u) is not rendered yet", e.reg[kEng3dRegBlendMode] & 0xF);
    if (c0 & kEng3dAlphaTestOn) FAULT3D(s, Unsupported3d, "the alpha test is not rendered yet");
    if (c0 & kEng3dDepthWrite) FAULT3D(s, Unsupported3d, "depth writes are not rendered yet");
    if (c0 & kEng3dFogOn) FAULT3D(s, Unsupported3d, "fog is not rendered yet");
    if (c1 & kEng3dStencilOn) FAULT3D(s, Unsupported3d, "the stencil test is not rendered yet");
    if (fill == 1 || fill == 2) FAULT3D(s, Unsupported3d, "fill mode %u is not rendered yet", fill);
}

// The render target as the binding gives it, inside video memory.
bool TargetOf(EngState& s, const Eng3d& e, Target* t) {
    const Engine3dBinding& b = e.binding;
    if (!b.has_target) {
        FAULT3D(s, BadDraw, "a draw without a render target");
        return false;
    }
    const Engine3dTarget& rt = b.target;
    if (rt.width == 0 || rt.height == 0) return false;
    if (rt.pitch < uint64_t{rt.width} * 4) {
        FAULT3D(s, BadDraw, "render target pitch %u is less than %u pixels of 4 bytes", rt.pitch, rt.width);
        return false;
    }
    const uint64_t bytes = uint64_t{rt.pitch} * (rt.height - 1) + uint64_t{rt.width} * 4;
    t->base = EngLocal(s, rt.offset, bytes);
    if (!t->base) {
        EngFault(s, EngineFaultKind::BusAddress, rt.offset, "3d: render target 0x%llX + 0x%llX is outside video memory",
                 static_cast<unsigned long long>(rt.offset), static_cast<unsigned long long>(bytes));
        return false;
    }
    t->pitch = rt.pitch;
    t->left = 0;
    t->top = 0;
    t->right = rt.width;
    t->bottom = rt.height;
    if (e.viewport[6] & 1) {  // the scissor rectangle
        t->left = std::max<int64_t>(t->left, e.viewport[7]);
        t->top = std::max<int64_t>(t->top, e.viewport[8]);
        t->right = std::min<int64_t>(t->right, e.viewport[9]);
        t->bottom = std::min<int64_t>(t->bottom, e.viewport[10]);
    }
    t->mask = e.reg[kEng3dRegColorWrite0] & 0xF;
    t->opaque_alpha = rt.format == Engine3dFormat::X8R8G8B8;
    return true;
}

bool ReadVertex(EngState& s, const Eng3d& e, uint32_t element, uint32_t words, Vertex* v) {
    const uint32_t* w = e.data.data() + uint64_t{element} * words;
    float f[4];
    std::memcpy(f, w, sizeof f);
    if (!std::isfinite(f[0]) || !std::isfinite(f[1]) || std::fabs(f[0]) > kCoordinateLimit ||
        std::fabs(f[1]) > kCoordinateLimit) {
        FAULT3D(s, BadDraw, "vertex %u at (%g, %g) is outside the engine's range", element, double(f[0]), double(f[1]));
        return false;
    }
    v->x = std::llround(f[0] * 16.0f);
    v->y = std::llround(f[1] * 16.0f);
    v->rhw = f[3];
    const uint32_t diffuse = e.binding.diffuse_word < words ? w[e.binding.diffuse_word] : 0xFFFFFFFFu;
    for (int c = 0; c < 4; ++c) v->color[c] = static_cast<float>((diffuse >> (8 * c)) & 0xFF);
    return true;
}

void RunDraw(EngState& s, Eng3d& e) {
    e.draw_pending = false;
    ++e.stats.draws;
    const uint32_t count = e.count;
    const uint64_t n = e.data.size();
    const Engine3dBinding& b = e.binding;
    if (b.indexed) {
        FAULT3D(s, Unsupported3d, "index data are not rendered yet");
        return;
    }
    const uint64_t words = b.vertex_words ? b.vertex_words : (count ? n / count : 0);
    if (count == 0 || words < 4 || words * count != n) {
        FAULT3D(s, BadDraw, "draw of %u vertices with %llu data words", count, static_cast<unsigned long long>(n));
        return;
    }
    if (b.primitive < kEng3dTriangleList || b.primitive > kEng3dTriangleFan) {
        FAULT3D(s, Unsupported3d, "primitive type %u is not rendered yet", b.primitive);
        return;
    }
    Target t;
    if (!TargetOf(s, e, &t)) return;
    ReportUnsupported(s, e);
    std::vector<Vertex> v(count);
    for (uint32_t i = 0; i < count; ++i)
        if (!ReadVertex(s, e, i, uint32_t(words), &v[i])) return;
    const bool flat = (e.reg[kEng3dRegRaster] & kEng3dFlatShade) != 0;
    switch (b.primitive) {
        case kEng3dTriangleList:
            for (uint32_t i = 0; i + 2 < count; i += 3) Triangle(e, t, v[i], v[i + 1], v[i + 2], flat);
            break;
        case kEng3dTriangleStrip:
            // Odd triangles take the winding of the first; the first vertex
            // of each stays its colour for flat shading.
            for (uint32_t i = 0; i + 2 < count; ++i) {
                if (i % 2 == 0) {
                    Triangle(e, t, v[i], v[i + 1], v[i + 2], flat);
                } else {
                    Triangle(e, t, v[i], v[i + 2], v[i + 1], flat);
                }
            }
            break;
        case kEng3dTriangleFan:
            // Triangle i of a fan is vertices i, i + 1 and the centre (the
            // winding of centre, i, i + 1): its first vertex, the flat colour,
            // is vertex i.
            for (uint32_t i = 1; i + 1 < count; ++i) Triangle(e, t, v[i], v[i + 1], v[0], flat);
            break;
        default: break;
    }
}

// The draw data ended (a new select): a block that announced more words is
// cut short; data the CPU wrote run now.
void EndData(EngState& s, Eng3d& e) {
    if (!e.draw_pending || e.data.empty()) return;
    if (e.announced && e.index < e.announced) {
        FAULT3D(s, BadDraw, "draw data ended after %llu of %llu words", static_cast<unsigned long long>(e.index),
                static_cast<unsigned long long>(e.announced));
        e.draw_pending = false;
        e.data.clear();
        return;
    }
    RunDraw(s, e);
    e.data.clear();
}

void Command(EngState& s, Eng3d& e, uint32_t w) {
    const uint32_t tag = w >> 24;
    if (tag == kEng3dSetupTag) return;  // edge flags: used by the wireframe fill, not rendered yet
    if (tag != kEng3dDrawTag) {
        FAULT3D(s, Unknown3d, "unknown draw command 0x%08X", w);
        return;
    }
    if (e.draw_pending) FAULT3D(s, BadDraw, "draw command 0x%08X before the data of the last one", w);
    e.draw_pending = true;
    e.count = w & 0x00FFFFFFu;
    e.data.clear();
}

void DataWord(EngState& s, Eng3d& e, uint32_t w) {
    if (!e.draw_pending) {
        if (!e.refused) FAULT3D(s, BadDraw, "draw data 0x%08X without a draw command", w);
        e.refused = true;
        return;
    }
    if (e.data.size() >= kDataLimit) {
        if (!e.refused) FAULT3D(s, BadDraw, "draw data beyond %llu words", static_cast<unsigned long long>(kDataLimit));
        e.refused = true;
        return;
    }
    e.data.push_back(w);
    if (e.announced && e.index == e.announced) {
        RunDraw(s, e);
        e.data.clear();
    }
}

}  // namespace

std::shared_ptr<Eng3d> Eng3dCreate() { return std::make_shared<Eng3d>(); }

void Eng3dReset(Eng3d& e) {
    const Engine3dBinding binding = e.binding;
    const Engine3dStats stats = e.stats;
    e = Eng3d{};
    e.binding = binding;
    e.stats = stats;
}

void Eng3dSelect(EngState& s, uint32_t select) {
    Eng3d& e = *s.e3d;
    if (KindOf(e.select) == SelectKind::Data) EndData(s, e);
    e.select = select;
    e.index = 0;
    e.announced = 0;
    e.refused = false;
}

void Eng3dAnnounce(EngState& s, uint64_t words) { s.e3d->announced = words; }

void Eng3dData(EngState& s, uint32_t w) {
    Eng3d& e = *s.e3d;
    const uint64_t i = e.index++;
    switch (KindOf(e.select)) {
        case SelectKind::Registers: {
            const uint32_t n = w >> 24;
            if (n >= kEng3dRegisters) {
                FAULT3D(s, Unknown3d, "unknown 3D register 0x%02X (word 0x%08X)", n, w);
                return;
            }
            e.reg[n] = w & 0x00FFFFFFu;
            return;
        }
        case SelectKind::Commands: Command(s, e, w); return;
        case SelectKind::Data: DataWord(s, e, w); return;
        case SelectKind::Viewport:
            if (i < kEng3dViewportWords) {
                e.viewport[i] = w & 0x00FFFFFFu;
            } else if (!e.refused) {
                FAULT3D(s, BadDraw, "viewport block longer than %u words", kEng3dViewportWords);
                e.refused = true;
            }
            return;
        case SelectKind::Load: {
            const uint64_t at = (e.select & 0xFFFFu) + i;
            if (at >= kLoadWordsLimit) {
                if (!e.refused) FAULT3D(s, BadDraw, "load 0x%08X beyond %u words", e.select, kLoadWordsLimit);
                e.refused = true;
                return;
            }
            std::vector<uint32_t>& m = e.memory[e.select >> 24];
            if (m.size() <= at) m.resize(at + 1);
            m[at] = w;
            return;
        }
        case SelectKind::KernelTable: return;
        case SelectKind::Unknown:
            if (!e.refused) FAULT3D(s, Unknown3d, "words for the unknown select 0x%08X", e.select);
            e.refused = true;
            return;
    }
}

void Eng3dBind(Eng3d& e, const Engine3dBinding& binding) { e.binding = binding; }

Engine3dStats Eng3dStatsOf(const Eng3d& e) { return e.stats; }

uint32_t Eng3dRegister(const Eng3d& e, uint32_t number) { return number < kEng3dRegisters ? e.reg[number] : 0; }

}  // namespace plat
