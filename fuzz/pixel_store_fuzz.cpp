// Random pixel-store modes, transfer modes and sizes into the pixel path's
// descriptor set-up: the store entries check what they take, the
// addressing accepts or refuses (never overflows), and an accepted image
// small enough to allocate runs through the transfer between buffers
// sized exactly to the extents the addressing reported.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "OpenGLCore/pixel/pixel_convert.h"
#include "OpenGLCore/pixel/pixel_transfer.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace {

struct Rig {
    nivra_test::GlRecordingBackEnd backend;
    nivra_test::GlTestContext context;
};

const GLenum kFormats[] = {GL_COLOR_INDEX, GL_STENCIL_INDEX, GL_DEPTH_COMPONENT, GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA,
                           GL_RGB, GL_RGBA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_ABGR_EXT, GL_INTENSITY, GL_BGR,
                           GL_BGRA, 0x1234};
const GLenum kTypes[] = {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_INT, GL_UNSIGNED_INT, GL_FLOAT,
                         GL_BITMAP, GL_UNSIGNED_BYTE_3_3_2, GL_UNSIGNED_SHORT_4_4_4_4, GL_UNSIGNED_SHORT_5_5_5_1,
                         GL_UNSIGNED_INT_8_8_8_8, GL_UNSIGNED_INT_10_10_10_2, GL_UNSIGNED_BYTE_2_3_3_REV,
                         GL_UNSIGNED_SHORT_5_6_5, GL_UNSIGNED_SHORT_5_6_5_REV, GL_UNSIGNED_SHORT_4_4_4_4_REV,
                         GL_UNSIGNED_SHORT_1_5_5_5_REV, GL_UNSIGNED_INT_8_8_8_8_REV, GL_UNSIGNED_INT_2_10_10_10_REV,
                         kPixTypeNibblePair, kPixTypeDxt1Rgb, kPixTypeDxt5, kPixTypeDepthStencilWord, 0x9999};
// Pack and unpack names share one table, so a single pick may change how the source is read or how
// the destination is written.
const GLenum kStoreNames[] = {GL_UNPACK_SWAP_BYTES, GL_UNPACK_LSB_FIRST, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
                              GL_UNPACK_SKIP_PIXELS, GL_UNPACK_ALIGNMENT, GL_UNPACK_SKIP_IMAGES,
                              GL_UNPACK_IMAGE_HEIGHT, GL_PACK_SWAP_BYTES, GL_PACK_LSB_FIRST, GL_PACK_ROW_LENGTH,
                              GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS, GL_PACK_ALIGNMENT, GL_PACK_SKIP_IMAGES,
                              GL_PACK_IMAGE_HEIGHT};
// The reset at the start of each input walks this same table. A name added here is put back to 0
// there, so one that rests at 1 must also join the test in that loop.
const GLenum kTransferNames[] = {GL_MAP_COLOR, GL_MAP_STENCIL, GL_INDEX_SHIFT, GL_INDEX_OFFSET, GL_RED_SCALE,
                                 GL_GREEN_BIAS, GL_ALPHA_SCALE, GL_DEPTH_SCALE, GL_DEPTH_BIAS};

// Caps each extent in bytes and, separately, the texel count, both at 1048576.
constexpr int64_t kMaxBuffer = 1 << 20;

// Half the draws stay within 0 to 40, so that small images come up often; the rest span all of
// int32_t, negatives included. Once the input is used up, ConsumeBool gives false and the result
// is the lowest int32_t.
int32_t SmallOrAny(FuzzedDataProvider& in) {
    return in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(0, 40) : in.ConsumeIntegral<int32_t>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first input and kept for the whole process, so state set by one input lasts
    // into the next unless it is put back.
    static Rig* rig = new Rig;
    GlContext* ctx = rig->context.ctx;
    static PixelOpDesc* desc = __glAllocPixelOpDesc(ctx);
    FuzzedDataProvider in(data, size);
    GlPixelState& p = PixState(ctx);
    // Both sets start from the same values each time; otherwise a replayed input could act
    // differently depending on what ran before it.
    p.pack = p.unpack = PixelStoreModes{4, 0, 0, 0, 0, 0, 0, 0};
    for (GLenum name : kTransferNames) __glim_PixelTransferf(name, name == GL_RED_SCALE || name == GL_ALPHA_SCALE || name == GL_DEPTH_SCALE ? 1.0f : 0.0f);
    const int stores = in.ConsumeIntegralInRange(0, 12);
    for (int i = 0; i < stores; ++i) {
        const GLenum name = in.PickValueInArray(kStoreNames);
        if (in.ConsumeBool())
            __glim_PixelStorei(name, SmallOrAny(in));
        else
            __glim_PixelStoref(name, in.ConsumeFloatingPoint<float>());
    }
    const int transfers = in.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < transfers; ++i) __glim_PixelTransferf(in.PickValueInArray(kTransferNames), in.ConsumeFloatingPoint<float>());
    int list = 0;
    ctx->list_executing = in.ConsumeBool() ? &list : nullptr;
    // A depth of 0 or -1 is passed on as it is, but counts as one image in the texel cap below.
    const int32_t width = SmallOrAny(in), height = SmallOrAny(in), depth = in.ConsumeIntegralInRange<int32_t>(-1, 3);
    const GLenum sf = in.PickValueInArray(kFormats), st = in.PickValueInArray(kTypes);
    const GLenum df = in.PickValueInArray(kFormats), dt = in.PickValueInArray(kTypes);
    const uint8_t applyTransfer = in.ConsumeBool();
    // Every choice has to be drawn before ConsumeRemainingBytes below, which takes all that is
    // left.
    const bool clampable = in.ConsumeBool();

    // The addressing alone, with a base far up the address space.
    __glResetPixelOpDesc(desc);
    const void* high = reinterpret_cast<const void*>(UINTPTR_MAX - 4096);
    if (__glInitImageSource(ctx, desc, width, height, depth, sf, st, high))
        __glInitImageDest(ctx, desc, df, dt, const_cast<void*>(high));

    // Sizes the addressing accepts, with buffers of exactly its extents.
    __glResetPixelOpDesc(desc);
    // Only lends an address for measuring: the transfer never runs on this descriptor set-up.
    static uint8_t probe[1];
    // The extents are read only after both set-ups accept. The texel count needs its own cap
    // because packed types such as GL_BITMAP hold several texels in a byte. With width and height
    // capped first, positive sizes multiply to at most 2^40 times a depth of 3, which fits
    // int64_t.
    if (__glInitImageSource(ctx, desc, width, height, depth, sf, st, probe) &&
        __glInitImageDest(ctx, desc, df, dt, probe) && desc->srcExtent <= kMaxBuffer && desc->dstExtent <= kMaxBuffer &&
        width <= kMaxBuffer && height <= kMaxBuffer &&
        static_cast<int64_t>(width) * height * (depth < 1 ? 1 : depth) <= kMaxBuffer) {
        // The extra byte keeps both vectors non-empty, with a real address, when an extent is 0.
        std::vector<uint8_t> src(static_cast<size_t>(desc->srcExtent) + 1), dst(static_cast<size_t>(desc->dstExtent) + 1);
        const std::vector<uint8_t> rest = in.ConsumeRemainingBytes<uint8_t>();
        // Short input repeats: with 3 bytes left, src[4] takes rest[1]. With none left, the index
        // itself is the pattern, wrapping at 256.
        for (size_t i = 0; i < src.size(); ++i) src[i] = rest.empty() ? static_cast<uint8_t>(i) : rest[i % rest.size()];
        // The descriptor was set up on probe, so it is built again on the real buffers. The store
        // modes must not change in between, since the buffer sizes come from the first pass.
        __glResetPixelOpDesc(desc);
        if (__glInitImageSource(ctx, desc, width, height, depth, sf, st, src.data()) &&
            __glInitImageDest(ctx, desc, df, dt, dst.data())) {
            // Set after both set-ups, so the drawn value replaces whatever they left in the two
            // flags.
            desc->srcClampable = desc->dstClampable = clampable;
            __glRunImageTransfer(ctx, desc, applyTransfer);
        }
    }
    // The pointer may hold the address of the local list, which dies on return, while the context
    // lives on and the next input's store calls run before it is assigned again.
    ctx->list_executing = nullptr;
    ctx->state.error = 0;
    return 0;
}
