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

// The primitive state of a draw that this engine does not render yet.
void ReportUnsupported(EngState& s, const Eng3d& e) {
    const uint32_t fill = (e.image[kEng3dRegRaster] >> 4) & 3;
    if (fill == 1 || fill == 2) FAULT3D(s, Unsupported3d, "fill mode %u is not rendered yet", fill);
}

bool ReadVertex(EngState& s, const Eng3d& e, uint32_t element, uint32_t words, Eng3dVertex* v) {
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
    v->z = f[2];
    v->rhw = f[3];
    // D3DCOLOR: blue in bits 0-7, green 8-15, red 16-23, alpha 24-31.
    const uint32_t diffuse = e.binding.diffuse_word < words ? w[e.binding.diffuse_word] : 0xFFFFFFFFu;
    for (int c = 0; c < 3; ++c) v->color[0][c] = static_cast<float>((diffuse >> (16 - 8 * c)) & 0xFF) / 255.0f;
    v->color[0][3] = static_cast<float>(diffuse >> 24) / 255.0f;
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
    Eng3dPixelState t;
    if (!Eng3dPixelBegin(s, e, &t)) return;
    ReportUnsupported(s, e);
    std::vector<Eng3dVertex> v(count);
    for (uint32_t i = 0; i < count; ++i)
        if (!ReadVertex(s, e, i, uint32_t(words), &v[i])) return;
    const bool flat = (e.image[kEng3dRegRaster] & kEng3dFlatShade) != 0;
    switch (b.primitive) {
        case kEng3dTriangleList:
            for (uint32_t i = 0; i + 2 < count; i += 3) Eng3dTriangle(e, t, v[i], v[i + 1], v[i + 2], flat);
            break;
        case kEng3dTriangleStrip:
            // Odd triangles take the winding of the first; the first vertex
            // of each stays its colour for flat shading.
            for (uint32_t i = 0; i + 2 < count; ++i) {
                if (i % 2 == 0) {
                    Eng3dTriangle(e, t, v[i], v[i + 1], v[i + 2], flat);
                } else {
                    Eng3dTriangle(e, t, v[i], v[i + 2], v[i + 1], flat);
                }
            }
            break;
        case kEng3dTriangleFan:
            // Triangle i of a fan is vertices i, i + 1 and the centre (the
            // winding of centre, i, i + 1): its first vertex, the flat colour,
            // is vertex i.
            for (uint32_t i = 1; i + 1 < count; ++i) Eng3dTriangle(e, t, v[i], v[i + 1], v[0], flat);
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
    if (tag == kEng3dSetupTag) {  // edge flags: used by the wireframe fill, not rendered yet
        e.setup = w & 0x00FFFFFFu;
        return;
    }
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
