// The per-fragment side of the generation-4 3D engine: the draw's render
// target (from the binding, or from the image words the driver sends), the
// clip rectangle and colour write mask, the fragment's colour (the pixel
// program, or its diffuse colour) and the write into the target.
#include <algorithm>
#include <cmath>

#include "platform/chip/engine3d_internal.h"

namespace plat {

namespace {

constexpr uint32_t kFormatA8R8G8B8 = 0x2030;
constexpr uint32_t kFormatX8R8G8B8 = 0x2031;

uint8_t Channel(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(std::floor(v * 255.0f + 0.5f));
}

// The state of a draw that this engine does not render yet, one fault each.
void ReportUnsupported(EngState& s, const Eng3d& e) {
    const uint32_t c0 = e.image[kEng3dRegControl0], c1 = e.image[kEng3dRegControl1];
    if (e.image[kEng3dRegBlendMode] & 0xF)
        FAULT3D(s, Unsupported3d, "blending (mode %u) is not rendered yet", e.image[kEng3dRegBlendMode] & 0xF);
    if (c0 & kEng3dAlphaTestOn) FAULT3D(s, Unsupported3d, "the alpha test is not rendered yet");
    if (c0 & kEng3dDepthWrite) FAULT3D(s, Unsupported3d, "depth writes are not rendered yet");
    if (c0 & kEng3dFogOn) FAULT3D(s, Unsupported3d, "fog is not rendered yet");
    if (c1 & kEng3dStencilOn) FAULT3D(s, Unsupported3d, "the stencil test is not rendered yet");
}

// The render target the binding gives (the tests' road); without one the
// image words of render target 0 say it.
bool ColorTarget(EngState& s, const Eng3d& e, Eng3dSurface* t) {
    const Engine3dBinding& b = e.binding;
    if (b.has_target) {
        t->offset = b.target.offset;
        t->pitch = b.target.pitch;
        t->width = b.target.width;
        t->height = b.target.height;
        t->format = b.target.format == Engine3dFormat::X8R8G8B8 ? kFormatX8R8G8B8 : kFormatA8R8G8B8;
    } else {
        const uint32_t* w = e.image + nivra::kG4WordRenderTarget;
        if (!(w[nivra::kG4SurfFormat] & nivra::kG4SurfBound)) {
            FAULT3D(s, BadDraw, "a draw without a render target");
            return false;
        }
        t->offset = uint64_t{w[nivra::kG4SurfAddressLow]} | (uint64_t{w[nivra::kG4SurfAddressHigh]} << 24);
        t->pitch = w[nivra::kG4SurfPitch];
        t->width = w[nivra::kG4SurfSize] & 0xFFF;
        t->height = (w[nivra::kG4SurfSize] >> 12) & 0xFFF;
        if (t->width == 0) t->width = 4096;
        if (t->height == 0) t->height = 4096;
        t->format = w[nivra::kG4SurfFormat] & 0xFFFF;
        if (w[nivra::kG4SurfFormat] & nivra::kG4SurfTiled) {
            FAULT3D(s, Unsupported3d, "tiled render targets are not rendered yet");
            return false;
        }
    }
    if (t->format != kFormatA8R8G8B8 && t->format != kFormatX8R8G8B8) {
        FAULT3D(s, Unsupported3d, "render-target format 0x%X is not rendered yet", t->format);
        return false;
    }
    if (t->width == 0 || t->height == 0) return false;
    if (t->pitch < uint64_t{t->width} * 4) {
        FAULT3D(s, BadDraw, "render target pitch %u is less than %u pixels of 4 bytes", t->pitch, t->width);
        return false;
    }
    const uint64_t bytes = uint64_t{t->pitch} * (t->height - 1) + uint64_t{t->width} * 4;
    t->base = EngLocal(s, t->offset, bytes);
    if (!t->base) {
        EngFault(s, EngineFaultKind::BusAddress, t->offset, "3d: render target 0x%llX + 0x%llX is outside video memory",
                 static_cast<unsigned long long>(t->offset), static_cast<unsigned long long>(bytes));
        return false;
    }
    return true;
}

}  // namespace

bool Eng3dPixelBegin(EngState& s, Eng3d& e, Eng3dPixelState* ps) {
    if (!ColorTarget(s, e, &ps->color)) return false;
    ps->left = 0;
    ps->top = 0;
    ps->right = ps->color.width;
    ps->bottom = ps->color.height;
    if (e.viewport[6] & 1) {  // the scissor rectangle
        ps->left = std::max<int64_t>(ps->left, e.viewport[7]);
        ps->top = std::max<int64_t>(ps->top, e.viewport[8]);
        ps->right = std::min<int64_t>(ps->right, e.viewport[9]);
        ps->bottom = std::min<int64_t>(ps->bottom, e.viewport[10]);
    }
    ps->mask = e.image[kEng3dRegColorWrite0] & 0xF;
    ReportUnsupported(s, e);
    return Eng3dProgramBegin(s, e, &ps->program);
}

void Eng3dShade(Eng3d& e, const Eng3dPixelState& ps, const Eng3dFragment& f) {
    float rgba[4] = {f.color[0][0], f.color[0][1], f.color[0][2], f.color[0][3]};
    if (ps.program && !Eng3dProgramRun(*ps.program, f, rgba)) return;
    // Memory order of an A8R8G8B8 pixel: blue, green, red, alpha.
    uint8_t out[4] = {Channel(rgba[2]), Channel(rgba[1]), Channel(rgba[0]), Channel(rgba[3])};
    if (ps.color.format == kFormatX8R8G8B8) out[3] = 0xFF;
    uint8_t* p = ps.color.base + static_cast<uint64_t>(f.y) * ps.color.pitch + static_cast<uint64_t>(f.x) * 4;
    for (int c = 0; c < 4; ++c)
        if (ps.mask & (1u << c)) p[c] = out[c];
    ++e.stats.pixels;
}

}  // namespace plat
