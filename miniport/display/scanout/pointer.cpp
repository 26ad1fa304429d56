/*
 * Turns the pointer image handed in by the graphics kernel into a cursor image in video memory and
 * programs the engine that shows it. The shape call switches the pointer off, fills the monochrome
 * or the colour image and records the format. The position call reads that format to pick the
 * image address and control word, and it alone switches the pointer on. Where one engine serves
 * both controllers, hiding it first checks which controller owns it.
 */
#include "miniport/display/scanout/pointer.h"

#include <cstring>
#include "miniport/core/adapter_context.h"
#include "miniport/core/engine_access.h"
#include "miniport/core/hw_state.h"
#include "miniport/display/scanout/memory_layout.h"

namespace {

HwState* StartedHw(AdapterContext* ctx) {
    HwState* hw = ctx ? ctx->hw : nullptr;
    return hw && BiosWindowReady(hw) ? hw : nullptr;
}

bool SingleEngine(const HwState* hw) { return (hw->feature_flags & kFeatureSinglePointerEngine) != 0; }

// With a single engine: whether its control register belongs to `controller`.
bool EngineBelongsTo(HwState* hw, uint32_t controller) {
    // Ownership is read from the register each time. A clear bit with controller 0, or a set bit
    // with controller 1, counts as a match.
    const bool on1 = (EngineRead32(hw, kPointerEngine1.control) & kPointerControlController1) != 0;
    return on1 == (controller == 1);
}

// The engine that shows the pointer of `controller`.
const PointerEngineRegs& EngineOf(const HwState* hw, uint32_t controller) {
    // The condition groups as (controller 1 or single engine), so with one engine both controllers
    // get the first register set.
    return controller == 1 || SingleEngine(hw) ? kPointerEngine1 : kPointerEngine2;
}

void WriteColourMode(HwState* hw, uint32_t mode) {
    EngineWrite32(hw, kRegPointerColourMode, mode);
    if (hw->feature_flags & kFeaturePointerColourMode2) EngineWrite32(hw, kRegPointerColourMode2, mode);
    if (hw->feature_flags & kFeaturePointerColourMode3) EngineWrite32(hw, kRegPointerColourMode3, mode);
}

// The leftmost pixel is the highest bit of its byte: x = 10 reads bit 5 of byte 1.
bool Bit(const uint8_t* row, uint32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

void ConvertMonochrome(const DXGKARG_SETPOINTERSHAPE* a, uint32_t* image, uint32_t size) {
    const auto* and_mask = static_cast<const uint8_t*>(a->pPixels);
    // The XOR mask follows the AND mask directly, so the source must hold twice Height rows. At 32
    // rows with a pitch of 4 it begins 128 bytes in.
    const uint8_t* xor_mask = and_mask + size_t{a->Height} * a->Pitch;
    for (uint32_t y = 0; y < a->Height; ++y) {
        const uint8_t* and_row = and_mask + size_t{y} * a->Pitch;
        const uint8_t* xor_row = xor_mask + size_t{y} * a->Pitch;
        // Output rows are size pixels apart, not Width. A pointer 20 wide in a 32-pixel image
        // leaves 12 pixels per row at 0, which is the transparent value.
        uint32_t* out = image + size_t{y} * size;
        for (uint32_t x = 0; x < a->Width; ++x) {
            const bool A = Bit(and_row, x), X = Bit(xor_row, x);
            out[x] = A ? (X ? kPointerMonoWhite : kPointerMonoClear) : (X ? kPointerMonoInvert : kPointerMonoBlack);
        }
    }
}

// Rows of Width pixels, each row Pitch bytes after the previous one; the
// rest of each image row and the rows below stay 0.
void CopyColour(const DXGKARG_SETPOINTERSHAPE* a, uint32_t* image, uint32_t size) {
    const auto* src = static_cast<const uint8_t*>(a->pPixels);
    for (uint32_t y = 0; y < a->Height; ++y) {
        std::memcpy(image + size_t{y} * size, src + size_t{y} * a->Pitch, size_t{a->Width} * 4);
    }
}

}  // namespace

bool PointerSourceController(AdapterContext* ctx, ULONG source, uint32_t* controller) {
    if (!ctx || !ctx->hw || source >= kAdapterViewCount) return false;
    // The source number is the fallback when no view has recorded this source; otherwise the first
    // matching view decides.
    uint32_t c = source;
    const AdapterContext* views[2] = {ctx->hw->view0 ? ctx->hw->view0 : ctx, ctx->hw->view1};
    for (const AdapterContext* v : views) {
        if (v && v->display.vidpn_source_id == source) {
            c = v->display.controller;
            break;
        }
    }
    *controller = c & 1;
    return true;
}

NTSTATUS DxgkDdiSetPointerShape(HANDLE adapter, const DXGKARG_SETPOINTERSHAPE* args) {
    auto* ctx = static_cast<AdapterContext*>(adapter);
    HwState* hw = StartedHw(ctx);
    uint32_t controller = 0;
    if (!hw || !args || !PointerSourceController(ctx, args->VidPnSourceId, &controller)) {
        return STATUS_INVALID_PARAMETER;
    }

    // The source's pointer goes off while its image changes.
    EngineWrite32(hw, kRegPointerClear2, 0);
    EngineWrite32(hw, kRegPointerClear1, 0);
    if (SingleEngine(hw)) {
        // The shared engine may be showing the other controller's pointer, which must stay on.
        if (EngineBelongsTo(hw, controller)) {
            EngineWrite32(hw, kPointerEngine1.control,
                          EngineRead32(hw, kPointerEngine1.control) & ~kPointerControlEnable);
        }
    } else {
        const uint32_t reg = controller == 1 ? kPointerEngine1.control : kPointerEngine2.control;
        // Reading the register back keeps its other bits; only the enable bit is dropped.
        EngineWrite32(hw, reg, EngineRead32(hw, reg) & ~kPointerControlEnable);
    }

    uint32_t size = 0;
    // The image is square and its side is also the row stride, so a 33x10 pointer takes the
    // 64-pixel form.
    if (args->Width <= 32 && args->Height <= 32) {
        size = 32;
    } else if (args->Width <= kPointerMaxSize && args->Height <= kPointerMaxSize) {
        size = kPointerMaxSize;
    } else {
        // The pointer was already switched off above, so a shape that is too large also leaves it
        // hidden.
        return STATUS_NO_MEMORY;
    }

    const bool mono = (args->Flags & DXGK_POINTERFLAGS_MONOCHROME) != 0;
    const bool colour = !mono && (args->Flags & DXGK_POINTERFLAGS_COLOR) != 0;
    if (mono || colour) {
        // Rows are read Pitch bytes apart: a pitch that cannot hold a row
        // would make rows overlap and read the wrong pixels.
        const uint64_t row_bytes = mono ? (uint64_t{args->Width} + 7) / 8 : uint64_t{args->Width} * 4;
        if (args->Height && (!args->pPixels || args->Pitch < row_bytes)) return STATUS_INVALID_PARAMETER;
        uint8_t* image = hw->display.cursor_image[mono ? kPointerImageMonochrome : kPointerImageColour];
        if (!image) return STATUS_INVALID_PARAMETER;
        auto* words = reinterpret_cast<uint32_t*>(image);
        // The converters write only Width x Height pixels, so without this the edges of an
        // earlier, larger pointer would remain. At size 64 this clears 0x4000 bytes, exactly one
        // cursor image.
        std::memset(image, 0, size_t{size} * size * 4);
        if (mono) {
            WriteColourMode(hw, kPointerModeMonochrome);
            ConvertMonochrome(args, words, size);
            hw->display.pointer_format = kPointerFormatMonochrome;
        } else {
            WriteColourMode(hw, kPointerModeColour);
            CopyColour(args, words, size);
            hw->display.pointer_format = kPointerFormatColour;
        }
    } else if (args->Flags & DXGK_POINTERFLAGS_MASKEDCOLOR) {
        return STATUS_NO_MEMORY;
    }
    hw->display.pointer_shape_valid = 1;
    return STATUS_SUCCESS;
}

NTSTATUS DxgkDdiSetPointerPosition(HANDLE adapter, const DXGKARG_SETPOINTERPOSITION* args) {
    auto* ctx = static_cast<AdapterContext*>(adapter);
    HwState* hw = StartedHw(ctx);
    uint32_t controller = 0;
    if (!hw || !args || !PointerSourceController(ctx, args->VidPnSourceId, &controller)) {
        return STATUS_INVALID_PARAMETER;
    }
    const PointerEngineRegs& regs = EngineOf(hw, controller);

    if (!(args->Flags & DXGK_SETPOINTERPOSITIONFLAGS_VISIBLE)) {
        // Hiding clears the whole control word. A shared engine owned by the other controller is
        // left untouched, and the call still succeeds.
        if (!SingleEngine(hw) || EngineBelongsTo(hw, controller)) EngineWrite32(hw, regs.control, 0);
        return STATUS_SUCCESS;
    }

    // Above or left of the screen the pointer stays at 0 and its image is
    // shifted by the hot-spot offset instead; past the image it is left alone.
    int64_t x = args->X, y = args->Y;
    uint32_t dx = 0, dy = 0;
    if (x < 0) {
        if (-x >= kPointerMaxOffset) return STATUS_SUCCESS;
        // X = -10 becomes position 0 with an offset of 10, so the image's first ten columns are
        // cut off.
        dx = static_cast<uint32_t>(-x);
        x = 0;
    }
    if (y < 0) {
        if (-y >= kPointerMaxOffset) return STATUS_SUCCESS;
        dy = static_cast<uint32_t>(-y);
        y = 0;
    }
    const bool colour = hw->display.pointer_format == kPointerFormatColour;
    // Any recorded format other than colour selects the monochrome image.
    const uint32_t image = hw->display.cursor_image_address[colour ? kPointerImageColour : kPointerImageMonochrome];
    const uint32_t control = controller == 1 ? (colour ? kPointerOnColour1 : kPointerOnMono1)
                                             : (colour ? kPointerOnColour0 : kPointerOnMono0);
    EngineWrite32(hw, regs.image, image);
    // x goes in the high half and y in the low half: (100, 50) is written as 0x00640032.
    EngineWrite32(hw, regs.position, (static_cast<uint32_t>(x) & 0xFFFF) << 16 | (static_cast<uint32_t>(y) & 0xFFFF));
    EngineWrite32(hw, regs.offset, dx << 16 | dy);
    // This write comes last because the word carries the enable bit, so image, position and offset
    // are in place first. Bit 31 is set only in the controller 1 words, so on a shared engine this
    // write also moves ownership.
    EngineWrite32(hw, regs.control, control);
    return STATUS_SUCCESS;
}
