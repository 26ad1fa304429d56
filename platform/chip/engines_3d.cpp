// The generation-4 3D engine's table port (register banks, the viewport
// block, loads, draw commands and their data), vertex fetch and primitive
// assembly (engine3d.h says what it reads and how).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/chip/engine3d_internal.h"

namespace plat {

namespace {
constexpr uint64_t kDataLimit = 1u << 22;       // words of one draw's data the engine holds
constexpr uint32_t kLoadWordsLimit = 0x10000;   // words of one load memory
constexpr float kCoordinateLimit = 1u << 20;    // screen positions beyond this are not set up

enum class SelectKind { Registers, Commands, Data, Viewport, Load, KernelTable, Unknown };

SelectKind KindOf(uint32_t select) {
    if (select >= kEng3dSelectRegisters && select < kEng3dSelectRegisters + nivra::kG4Banks) return SelectKind::Registers;
    if (select == kEng3dSelectCommands) return SelectKind::Commands;
    if (select == kEng3dSelectData) return SelectKind::Data;
    if (select == kEng3dSelectViewport) return SelectKind::Viewport;
    if ((select & 0x00FF0000u) == kEng3dLoadClass) return SelectKind::Load;
    if ((select & 0x00FF0000u) == 0x00020000u || select == 0x00FE0000u || select == 0xFE020000u)
        return SelectKind::KernelTable;
    return SelectKind::Unknown;
}

// --- draws -------------------------------------------------------------------------

constexpr uint32_t kWordPointSizeMax = 2137, kWordPointSizeMin = 2138;
constexpr uint32_t kPointSprite = 1u << 21;  // word 1
constexpr uint32_t kNoPointSize = 0xF;        // word 1883 bits 20-23

// Where a draw's vertices come from and what their words hold.
struct Layout {
    uint32_t primitive = 0;
    uint32_t words = 0;  // vertex size
    uint32_t form = nivra::kG4DataInline;
    uint32_t diffuse = nivra::kG4VertexNone, specular = nivra::kG4VertexNone, point_size = kNoPointSize;
    uint32_t tex_count = 0;
    uint32_t tex_word[kEng3dTexCoords] = {}, tex_size[kEng3dTexCoords] = {};
    uint64_t stream = 0;  // address of stream 0's vertex 0 (index data)
    uint32_t stride = 0;
    std::shared_ptr<const Eng3dVsState> program;  // null: screen-space vertices
};

// The layout from the binding when it has a target (the tests' road), else
// from the layout words 1882-1889; false (with a fault) when it is malformed.
bool LayoutOf(EngState& s, const Eng3d& e, Layout* l) {
    const Engine3dBinding& b = e.binding;
    if (b.has_target) {
        if (b.indexed) {
            FAULT3D(s, Unsupported3d, "index data through the binding, which has no vertex stream");
            return false;
        }
        l->primitive = b.primitive;
        l->words = b.vertex_words ? b.vertex_words : (e.count ? uint32_t(e.data.size() / e.count) : 0);
        if (b.diffuse_word < l->words) l->diffuse = b.diffuse_word;
        return true;
    }
    const uint32_t layout = Eng3dWord(e, nivra::kG4WordVertexLayout);
    const uint32_t colors = Eng3dWord(e, nivra::kG4WordVertexColors);
    l->words = layout & 0xFF;
    l->primitive = (layout >> 8) & 0xF;
    l->form = (layout >> 12) & 7;
    l->diffuse = colors & 0xFF;
    l->specular = (colors >> 8) & 0xFF;
    l->tex_count = (colors >> 16) & 0xF;
    l->point_size = (colors >> 20) & 0xF;
    if (l->form != nivra::kG4DataInline && l->form != nivra::kG4DataIndex16 && l->form != nivra::kG4DataIndex32) {
        FAULT3D(s, BadDraw, "unknown draw data form %u (layout word 0x%06X)", l->form, layout);
        return false;
    }
    auto beyond = [&](const char* what, uint32_t word, uint32_t size) {
        if (uint64_t{word} + size <= l->words) return false;
        FAULT3D(s, BadDraw, "the %s at word %u lies beyond the vertex of %u words", what, word, l->words);
        return true;
    };
    if ((l->diffuse != nivra::kG4VertexNone && beyond("diffuse colour", l->diffuse, 1)) ||
        (l->specular != nivra::kG4VertexNone && beyond("specular colour", l->specular, 1)) ||
        (l->point_size != kNoPointSize && beyond("point size", l->point_size, 1)))
        return false;
    if (l->tex_count > kEng3dTexCoords) {
        FAULT3D(s, BadDraw, "%u texture coordinates in a vertex", l->tex_count);
        return false;
    }
    const uint32_t sizes = Eng3dWord(e, nivra::kG4WordTexCoordSizes);
    for (uint32_t t = 0; t < l->tex_count; ++t) {
        l->tex_word[t] = (Eng3dWord(e, nivra::kG4WordTexCoordWords + t / 4) >> (6 * (t % 4))) & 0x3F;
        l->tex_size[t] = ((sizes >> (2 * t)) & 3) + 1;
        if (beyond("texture coordinate", l->tex_word[t], l->tex_size[t])) return false;
    }
    l->stream = uint64_t{Eng3dWord(e, nivra::kG4WordStreamLow)} | uint64_t{Eng3dWord(e, nivra::kG4WordStreamHigh)} << 24;
    l->stride = Eng3dWord(e, nivra::kG4WordStreamStride);
    return true;
}

uint32_t Word(const uint8_t* p, uint32_t i) {
    uint32_t w;
    std::memcpy(&w, p + 4 * uint64_t{i}, 4);
    return w;
}

float Float(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// D3DCOLOR: blue in bits 0-7, green 8-15, red 16-23, alpha 24-31.
void Color(uint32_t c, float out[4]) {
    for (int k = 0; k < 3; ++k) out[k] = static_cast<float>((c >> (16 - 8 * k)) & 0xFF) / 255.0f;
    out[3] = static_cast<float>(c >> 24) / 255.0f;
}

// A reduced float of 24 bits: a single's bits 8-30 (no sign).
float ReducedFloat(uint32_t w) { return Float((w & 0x7FFFFFu) << 8); }

bool ReadVertex(EngState& s, const Eng3d& e, const Layout& l, const uint8_t* p, uint32_t element, Eng3dVertex* v) {
    float f[4];
    for (uint32_t i = 0; i < 4; ++i) f[i] = Float(Word(p, i));
    if (!std::isfinite(f[0]) || !std::isfinite(f[1]) || std::fabs(f[0]) > kCoordinateLimit ||
        std::fabs(f[1]) > kCoordinateLimit) {
        FAULT3D(s, BadDraw, "vertex %u at (%g, %g) is outside the engine's range", element, double(f[0]), double(f[1]));
        return false;
    }
    v->x = std::llround(f[0] * 16.0f);
    v->y = std::llround(f[1] * 16.0f);
    v->z = f[2];
    v->rhw = f[3];
    Color(l.diffuse != nivra::kG4VertexNone ? Word(p, l.diffuse) : 0xFFFFFFFFu, v->color[0]);
    if (l.specular != nivra::kG4VertexNone) {
        Color(Word(p, l.specular), v->color[1]);
        v->fog = v->color[1][3];
    } else {
        for (float& c : v->color[1]) c = 0.0f;
        v->fog = 1.0f;
    }
    v->point_size = l.point_size != kNoPointSize ? Float(Word(p, l.point_size))
                                                 : ReducedFloat(Eng3dWord(e, kWordPointSizeMax));
    for (uint32_t t = 0; t < kEng3dTexCoords; ++t) {
        for (uint32_t c = 0; c < 4; ++c)
            v->tex[t][c] = t < l.tex_count && c < l.tex_size[t] ? Float(Word(p, l.tex_word[t] + c)) : (c == 3 ? 1.0f : 0.0f);
    }
    return true;
}

// The index of element `element` of index data.
uint32_t IndexOf(const Eng3d& e, const Layout& l, uint32_t element) {
    return l.form == nivra::kG4DataIndex16 ? (e.data[element / 2] >> (16 * (element % 2))) & 0xFFFF : e.data[element];
}

const uint8_t* InlineVertex(const Eng3d& e, const Layout& l, uint32_t element) {
    return reinterpret_cast<const uint8_t*>(e.data.data() + uint64_t{element} * l.words);
}

// The bytes of vertex `element` of the draw: inline from the data, or
// through the element's index from stream 0 in video memory; null (with a
// fault) when they lie outside it.
const uint8_t* VertexAt(EngState& s, const Eng3d& e, const Layout& l, uint32_t element) {
    if (l.form == nivra::kG4DataInline) return InlineVertex(e, l, element);
    const uint32_t index = IndexOf(e, l, element);
    const uint64_t at = l.stream + uint64_t{index} * l.stride;
    const uint8_t* p = EngLocal(s, at, uint64_t{l.words} * 4);
    if (!p)
        EngFault(s, EngineFaultKind::BusAddress, at, "3d: vertex %u of index %u at 0x%llX is outside video memory",
                 element, index, static_cast<unsigned long long>(at));
    return p;
}

// The program's input elements of vertex `element`: inline, or through its
// index from the streams the inputs name (false, with a fault, when one lies
// outside video memory).
bool ProgramInputs(EngState& s, const Eng3d& e, const Layout& l, uint32_t element,
                   const uint8_t* in[vs_hw_interp::kVsInputs]) {
    if (l.form == nivra::kG4DataInline) return Eng3dVertexInputs(s, *l.program, InlineVertex(e, l, element), 0, element, in);
    return Eng3dVertexInputs(s, *l.program, nullptr, IndexOf(e, l, element), element, in);
}

bool Fetch(EngState& s, const Eng3d& e, const Layout& l, uint32_t element, Eng3dVertex* v) {
    const uint8_t* p = VertexAt(s, e, l, element);
    return p && ReadVertex(s, e, l, p, element, v);
}

// Assembled edge j of a triangle takes the drawn flag of the data's edge
// from[j] (edges as in Eng3d::edges).
uint32_t Edges(uint32_t data, int from0, int from1, int from2) {
    return ((data >> from0) & 1) | ((data >> from1) & 1) << 1 | ((data >> from2) & 1) << 2;
}

// The primitives of the draw's `count` elements: at(k) gives element k's
// vertex, point(v), line(a, b) and triangle(a, b, c, edges) draw them.
template <typename At, typename PointFn, typename LineFn, typename TriangleFn>
void Walk(uint32_t primitive, uint32_t count, uint32_t edges, At at, PointFn point, LineFn line, TriangleFn triangle) {
    switch (primitive) {
        case kEng3dPointList:
            for (uint32_t k = 0; k < count; ++k) point(at(k));
            break;
        case kEng3dLineList:
            for (uint32_t k = 0; k + 1 < count; k += 2) line(at(k), at(k + 1));
            break;
        case kEng3dLineStrip: {
            if (count < 2) break;
            auto a = at(0);
            for (uint32_t k = 1; k < count; ++k) {
                const auto b = at(k);
                line(a, b);
                a = b;
            }
            break;
        }
        case kEng3dTriangleList:
            for (uint32_t k = 0; k + 2 < count; k += 3) triangle(at(k), at(k + 1), at(k + 2), edges);
            break;
        case kEng3dTriangleStrip: {
            // Odd triangles take the winding of the first; the first vertex
            // of each stays its colour for flat shading.
            if (count < 3) break;
            auto a = at(0), b = at(1);
            for (uint32_t k = 2; k < count; ++k) {
                const auto c = at(k);
                if (k % 2 == 0) {
                    triangle(a, b, c, edges);
                } else {
                    triangle(a, c, b, Edges(edges, 2, 1, 0));
                }
                a = b;
                b = c;
            }
            break;
        }
        case kEng3dTriangleFan: {
            // Triangle i of a fan is vertices i, i + 1 and the centre (the
            // winding of centre, i, i + 1): its first vertex, the flat colour,
            // is vertex i.
            if (count < 3) break;
            const auto centre = at(0);
            auto a = at(1);
            for (uint32_t k = 2; k < count; ++k) {
                const auto b = at(k);
                triangle(a, b, centre, Edges(edges, 1, 2, 0));
                a = b;
            }
            break;
        }
        default: break;
    }
}

void Assemble(EngState& s, Eng3d& e, const Layout& l, const Eng3dPixelState& t, const Eng3dPrimState& p) {
    if (l.program) {  // every element was fetched once already: ProgramInputs does not fail
        const Eng3dVsState& vs = *l.program;
        Walk(
            l.primitive, e.count, e.edges,
            [&](uint32_t k) {
                Eng3dVsVertex v;
                const uint8_t* in[vs_hw_interp::kVsInputs];
                ProgramInputs(s, e, l, k, in);
                Eng3dVertexRun(s, vs, in, &v);
                return v;
            },
            [&](const Eng3dVsVertex& v) { Eng3dVsPoint(e, t, p, vs, v); },
            [&](const Eng3dVsVertex& a, const Eng3dVsVertex& b) { Eng3dVsLine(e, t, p, vs, a, b); },
            [&](const Eng3dVsVertex& a, const Eng3dVsVertex& b, const Eng3dVsVertex& c, uint32_t edges) {
                Eng3dVsTriangle(e, t, p, vs, a, b, c, edges);
            });
        return;
    }
    Walk(
        l.primitive, e.count, e.edges,
        [&](uint32_t k) {
            Eng3dVertex v;
            Fetch(s, e, l, k, &v);  // every element was fetched once already: it does not fail
            return v;
        },
        [&](const Eng3dVertex& v) { Eng3dPoint(e, t, p, v); },
        [&](const Eng3dVertex& a, const Eng3dVertex& b) { Eng3dLine(e, t, p, a, b); },
        [&](const Eng3dVertex& a, const Eng3dVertex& b, const Eng3dVertex& c, uint32_t edges) {
            Eng3dTriangleFill(e, t, p, a, b, c, edges);
        });
}

void RunDraw(EngState& s, Eng3d& e) {
    e.draw_pending = false;
    ++e.stats.draws;
    const uint32_t count = e.count;
    const uint64_t n = e.data.size();
    Layout l;
    if (!LayoutOf(s, e, &l)) return;
    if (l.primitive < kEng3dPointList || l.primitive > kEng3dTriangleFan) {
        FAULT3D(s, BadDraw, "unknown primitive type %u", l.primitive);
        return;
    }
    const uint64_t want = l.form == nivra::kG4DataIndex16   ? (uint64_t{count} + 1) / 2
                          : l.form == nivra::kG4DataIndex32 ? count
                                                            : uint64_t{count} * l.words;
    if (!Eng3dVertexBegin(s, e, &l.program)) return;
    if (count == 0 || l.words < (l.program ? 1u : 4u) || want != n) {
        FAULT3D(s, BadDraw, "draw of %u elements of form %u (vertices of %u words) with %llu data words", count, l.form,
                l.words, static_cast<unsigned long long>(n));
        return;
    }
    Eng3dPixelState t;
    if (!Eng3dPixelBegin(s, e, &t)) return;
    Eng3dPrimState p;
    const uint32_t raster = e.image[kEng3dRegRaster];
    p.flat = (raster & kEng3dFlatShade) != 0;
    p.fill = (raster >> 4) & 3;
    if (p.fill == 0) p.fill = 3;
    p.sprite = (e.image[kEng3dRegControl1] & kPointSprite) != 0;
    p.point_max = ReducedFloat(Eng3dWord(e, kWordPointSizeMax));
    p.point_min = ReducedFloat(Eng3dWord(e, kWordPointSizeMin));
    // Every vertex (every index) is checked before anything is drawn.
    if (l.program) {
        if (l.form == nivra::kG4DataInline && Eng3dVertexSpan(*l.program) > 4 * l.words) {
            FAULT3D(s, BadDraw, "vertex program inputs reach byte %u of a vertex of %u words",
                    Eng3dVertexSpan(*l.program), l.words);
            return;
        }
        const uint8_t* in[vs_hw_interp::kVsInputs];
        for (uint32_t k = 0; k < count; ++k)
            if (!ProgramInputs(s, e, l, k, in)) return;
    } else {
        Eng3dVertex v;
        for (uint32_t k = 0; k < count; ++k)
            if (!Fetch(s, e, l, k, &v)) return;
    }
    Assemble(s, e, l, t, p);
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
    if (tag == kEng3dSetupTag) {  // edge flags of the next draw's wireframe
        e.setup = w & 0x00FFFFFFu;
        e.setup_pending = true;
        return;
    }
    if (tag != kEng3dDrawTag) {
        FAULT3D(s, Unknown3d, "unknown draw command 0x%08X", w);
        return;
    }
    if (e.draw_pending) FAULT3D(s, BadDraw, "draw command 0x%08X before the data of the last one", w);
    e.draw_pending = true;
    e.count = w & 0x00FFFFFFu;
    // Set-up bit 11 edge 0-1, bit 10 edge 1-2, bit 9 edge 2-0; no set-up
    // word: every edge.
    e.edges = e.setup_pending ? ((e.setup >> 11) & 1) | ((e.setup >> 10) & 1) << 1 | ((e.setup >> 9) & 1) << 2 : 7;
    e.setup_pending = false;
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
            const uint32_t word = nivra::G4WordOf(e.select - kEng3dSelectRegisters, n);
            if (n >= nivra::kG4BankWords || word >= kEng3dImageWords) {
                FAULT3D(s, Unknown3d, "unknown 3D register 0x%02X of bank %u (word 0x%08X)", n,
                        e.select - kEng3dSelectRegisters, w);
                return;
            }
            e.image[word] = w & 0x00FFFFFFu;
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

uint32_t Eng3dRegister(const Eng3d& e, uint32_t word) { return Eng3dWord(e, word); }

}  // namespace plat
