// A present and a pointer update reaching the chip: a blit of two
// sub-rectangles and a colour fill built by DxgkDdiPresent and run by the
// engines, then a monochrome pointer shape and its position.
#include <cstring>
#include <memory>
#include <vector>

#include "miniport/display/scanout/pointer.h"
#include "nivra/allocation_private_data.h"
#include "nivra/surface_fields.h"
#include "platform/base/userguard.h"
#include "platform/chip/chip_model.h"
#include "platform/chip/engines.h"
#include "platform/dxgkrnl/dxgk_display.h"
#include "tools/decoder/command_decoder.h"
#include "tools/nivra-demo/demo.h"

namespace demo {
namespace {

constexpr uint32_t kWidth = 128;
constexpr uint32_t kHeight = 32;
// 128 pixels of 4 bytes make 512 bytes a row, so one surface takes 512 * 32 = 16384 bytes.
constexpr uint32_t kPitch = kWidth * 4;
constexpr uint32_t kFillColour = 0xFF204080;

// A layer surface in user memory: what the kernel reads of it when the
// allocation is created.
struct UserSurface {
    nivra::SurfaceKernelFields object{};
    nivra::SurfaceDescriptionFields description{};

    UserSurface() {
        object.FormatCode = nivra::kSurfFormatA8R8G8B8;
        object.Width = kWidth;
        object.Height = kHeight;
        object.PitchBytes = kPitch;
        object.PitchPixels = kWidth;
        object.AlignedHeight = kHeight;
        object.BitsPerPixel = 32;
        // Rounds the row up to whole units of 128 bytes: (512 + 127) / 128 = 4. A width that does
        // not divide evenly would still get a unit for its remainder.
        object.TilesPerRow = (kPitch + 127) / 128;
        plat::UserRangeAdd(&object, sizeof object, plat::USER_READ);
        plat::UserRangeAdd(&description, sizeof description, plat::USER_READ);
    }
    ~UserSurface() {
        plat::UserRangeRemove(&object);
        plat::UserRangeRemove(&description);
    }
    // The ranges are registered by the address of this object's members. A copy would sit at
    // addresses that were not registered, and its destructor would remove ranges it had not added.
    UserSurface(const UserSurface&) = delete;
    UserSurface& operator=(const UserSurface&) = delete;
};

// Creates one video-memory allocation for the surface and writes its handle to *handle on success;
// on failure *handle keeps its old value and the failure has been counted.
bool CreateSurface(Demo& d, const UserSurface& s, D3DKMT_HANDLE* handle) {
    nivra::AllocationPrivateData pd{};
    pd.Placement = nivra::kPlacementLocal;
    pd.Size = kPitch * kHeight;
    pd.Alignment = 4096;
    // The private data carries the addresses of the two structures, not their contents, so the
    // UserSurface must be alive and registered while the allocation is created.
    pd.SurfaceObject = reinterpret_cast<uintptr_t>(&s.object);
    pd.SurfaceDescription = reinterpret_cast<uintptr_t>(&s.description);
    std::vector<D3DKMT_HANDLE> h;
    const NTSTATUS st = dxgk::CreateAllocations(d.device, {{&pd, sizeof pd}}, false, &h);
    if (!Check(d, NT_SUCCESS(st) && h.size() == 1, "CreateAllocation of a surface", st)) return false;
    *handle = h[0];
    return true;
}

// Gives each pixel of the surface its own value: x << 4 is at most 0x7F0 and y << 16 at most
// 0x1F0000, so the two do not overlap. Pixel (3, 2) is 0xFF020030. The fill colour would need y =
// 0x20, one past the last row, so a copied pixel cannot be mistaken for a filled one.
uint32_t SourcePixel(uint32_t x, uint32_t y) { return 0xFF000000u | (y << 16) | (x << 4); }

// One present: DxgkDdiPresent into a DMA buffer of the scheduler, then
// SubmitCommand. The fence of the submission, or 0.
ULONG Present(Demo& d, const std::vector<DXGK_ALLOCATIONLIST>& list, ULONG flags, ULONG colour,
              const std::vector<RECT>& rects, const char* what) {
    dxgk::DmaBufferView view;
    NTSTATUS st = dxgk::AcquireDmaBuffer(d.device, &view);
    if (!Check(d, NT_SUCCESS(st), "a DMA buffer for the present", st)) return 0;
    // The driver gets a private copy of the list through a non-const pointer, so whatever it does
    // to the entries does not reach the caller's list, which serves both presents.
    std::vector<DXGK_ALLOCATIONLIST> allocations = list;
    std::vector<D3DDDI_PATCHLOCATIONLIST> patches(16);
    DXGKARG_PRESENT p{};
    p.pDmaBuffer = view.cpu;
    p.DmaSize = view.size;
    p.pDmaBufferPrivateData = view.private_data;
    p.DmaBufferPrivateDataSize = view.private_size;
    p.pAllocationList = allocations.data();
    p.AllocationListSize = static_cast<ULONG>(allocations.size());
    p.pPatchLocationListOut = patches.data();
    p.PatchLocationListOutSize = static_cast<ULONG>(patches.size());
    p.Color = colour;
    // Source and target rectangles are equal, so nothing is scaled or shifted: a pixel of a
    // sub-rectangle comes from the same x and y in the source. PresentRoad's comparison relies on
    // this.
    p.SrcRect = RECT{0, 0, static_cast<LONG>(kWidth), static_cast<LONG>(kHeight)};
    p.DstRect = p.SrcRect;
    p.SubRectCnt = static_cast<ULONG>(rects.size());
    p.pDstSubRects = rects.data();
    p.Flags = flags;
    // The routine is called once. A status saying that the work did not fit counts as a failure
    // like any other; there is no second pass with another buffer.
    st = d.table->DxgkDdiPresent(dxgk::SchedulerDriverDevice(d.device), &p);
    if (!Check(d, st == STATUS_SUCCESS, "DxgkDdiPresent", st)) return 0;
    // The driver moves both pointers past what it wrote, so their distance from the start of each
    // buffer is the length to submit.
    const auto bytes = static_cast<ULONG>(static_cast<uint8_t*>(p.pDmaBuffer) - static_cast<uint8_t*>(view.cpu));
    const auto private_bytes = static_cast<ULONG>(static_cast<uint8_t*>(p.pDmaBufferPrivateData) -
                                                  static_cast<uint8_t*>(view.private_data));
    // The entries used are the 16 offered less the size field as the call left it, which is read
    // here as the room remaining.
    const size_t patched = patches.size() - p.PatchLocationListOutSize;
    const dxgk::Submission s = dxgk::SubmitDmaBuffer(d.device, view, bytes, private_bytes, DXGK_SUBMITCOMMANDFLAGS_PRESENT);
    if (!Check(d, NT_SUCCESS(s.status), "SubmitCommand of the present", s.status)) return 0;
    const nivra_test::DecodedStream stream = nivra_test::DecodeCommands(s.dma);
    std::printf("  %-34s %zu sub-rectangle(s) -> DMA buffer %u bytes, %zu packet(s), %zu address patch location(s), fence %u\n",
                what, rects.size(), bytes, stream.Commands().size(), patched, s.fence);
    if (d.opt.trace) std::printf("    %s\n", stream.ToString("\n    ").c_str());
    return s.fence;
}

// Fills the source with a known pattern, has the chip copy three quarters of it and fill the last
// quarter, then compares the target pixel by pixel. The CPU writes and reads video memory
// directly; the presents in between go through the driver and the scheduler.
void PresentRoad(Demo& d, plat::ChipEngines* eng) {
    // Declared first so that they outlive the allocations made from them: the user ranges are
    // removed on return, after DestroyAllocations has run.
    UserSurface source_surface, target_surface;
    D3DKMT_HANDLE source = 0, target = 0;
    if (!CreateSurface(d, source_surface, &source) || !CreateSurface(d, target_surface, &target)) return;

    const D3DKMT_HANDLE handles[2] = {source, target};
    // The order matters: entry 0 is the source, read by the present, and entry 1 the target,
    // written by it. The addresses below are picked by the same indexes.
    const bool writes[2] = {false, true};
    std::vector<DXGK_ALLOCATIONLIST> list(2);
    NTSTATUS st = dxgk::BuildAllocationList(d.device, handles, writes, 2, list.data());
    uint8_t* vram = d.chip->FrameBuffer();
    if (Check(d, NT_SUCCESS(st) && vram, "the allocation list of the present", st)) {
        const uint64_t src_at = static_cast<uint64_t>(list[0].PhysicalAddress.QuadPart);
        const uint64_t dst_at = static_cast<uint64_t>(list[1].PhysicalAddress.QuadPart);
        // What a renderer left in the source; the target starts cleared.
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint32_t v = SourcePixel(x, y);
                std::memcpy(vram + src_at + y * kPitch + x * 4, &v, 4);
            }
        }
        // Zero is neither the fill colour nor a source pixel, as both have 0xFF in the top byte,
        // so a target pixel the chip did not write is counted as wrong.
        std::memset(vram + dst_at, 0, kPitch * kHeight);
        std::printf("surfaces: source at video memory 0x%08llX, target at 0x%08llX, %ux%u A8R8G8B8\n",
                    static_cast<unsigned long long>(src_at), static_cast<unsigned long long>(dst_at), kWidth, kHeight);

        // Taken before the first present, so that the differences below leave out work the engines
        // did earlier.
        const plat::EngineStats before = eng->Stats();
        const LONG w = kWidth, h = kHeight;
        // The two copies cover the left half and the upper right quarter, and the fill below takes
        // the lower right quarter. Together they tile the target without overlap: 2048 + 1024 +
        // 1024 = 4096 pixels.
        const ULONG blit = Present(d, list, DXGK_PRESENTFLAGS_BLT, 0, {{0, 0, w / 2, h}, {w / 2, 0, w, h / 2}},
                                   "blit (screen-to-screen copy)");
        // A zero fence means that Present has already reported the failure, so the fill is skipped
        // and nothing more is counted.
        const ULONG fill = blit ? Present(d, list, DXGK_PRESENTFLAGS_COLORFILL, kFillColour, {{w / 2, h / 2, w, h}},
                                          "colour fill")
                                : 0;
        // The fill is submitted after the blit, so waiting for its fence covers both. Video memory
        // must not be compared before this wait, or the engines might still be drawing.
        if (fill && Check(d, dxgk::WaitForFence(d.device, fill), "the present's fences reported complete")) {
            const plat::EngineStats after = eng->Stats();
            size_t copied = 0, filled = 0, wrong = 0;
            for (uint32_t y = 0; y < kHeight; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    uint32_t v = 0;
                    std::memcpy(&v, vram + dst_at + y * kPitch + x * 4, 4);
                    const bool filled_area = x >= kWidth / 2 && y >= kHeight / 2;
                    // The expected value depends on the quarter the pixel lies in. A good run ends
                    // with 3072 copied, 1024 filled and none wrong.
                    if (filled_area ? v == kFillColour : v == SourcePixel(x, y)) {
                        ++(filled_area ? filled : copied);
                    } else {
                        ++wrong;
                    }
                }
            }
            std::printf("the chip saw: %llu 2D copy(ies), %llu solid fill(s); the target holds %zu pixels copied "
                        "from the source, %zu filled with 0x%08X, %zu wrong\n",
                        static_cast<unsigned long long>(after.copies - before.copies),
                        static_cast<unsigned long long>(after.fills - before.fills), copied, filled, kFillColour, wrong);
            // One copy is expected for each of the blit's two sub-rectangles and one fill for the
            // single rectangle. Matching pixels alone would not show that the work was split this
            // way.
            Check(d, wrong == 0 && after.copies - before.copies == 2 && after.fills - before.fills == 1,
                  "the present reached video memory");
            const std::string faults = eng->FaultText();
            Check(d, faults.empty(), "the engine ran the present without faults");
        }
    }
    // Reached after a failed step above as well, because those steps are nested instead of
    // returning early, so both allocations are released.
    st = dxgk::DestroyAllocations(d.device, {source, target});
    Check(d, NT_SUCCESS(st), "DestroyAllocation of the surfaces", st);
}

// A 16 x 16 arrow in a 32 x 32 monochrome pointer: black outline ('#'),
// white inside ('.'), transparent elsewhere.
const char* const kArrow[] = {
    "#               ", "##              ", "#.#             ", "#..#            ",
    "#...#           ", "#....#          ", "#.....#         ", "#......#        ",
    "#.......#       ", "#....#####      ", "#..#..#         ", "#.# #..#        ",
    "##  #..#        ", "#    #..#       ", "     #..#       ", "      ##        ",
};
// These must match the table above, since PointerRoad uses them as the bounds when it indexes
// kArrow.
constexpr uint32_t kArrowRows = 16;
constexpr uint32_t kArrowColumns = 16;

// Turns a word of the pointer image back into kArrow's notation so the two can be compared. No row
// of kArrow contains '~', so an inverting pixel fails the comparison; a word outside the three
// named values reads as transparent.
char PixelChar(uint32_t word) {
    switch (word) {
        case kPointerMonoBlack: return '#';
        case kPointerMonoWhite: return '.';
        case kPointerMonoInvert: return '~';
        default: return ' ';
    }
}

// Hands the driver a pointer shape and position, then looks at the chip's registers and video
// memory to see what arrived.
void PointerRoad(Demo& d) {
    // AND and XOR bits: 0 0 black, 1 0 transparent, 1 1 white.
    constexpr uint32_t kSize = 32, kRowBytes = kSize / 8;
    // Two masks of one bit per pixel lie one after the other, the AND mask first. Each has 32 rows
    // of 4 bytes, so the XOR mask starts at byte 128 of 256.
    std::vector<uint8_t> masks(2 * kRowBytes * kSize, 0);
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            // The arrow fills the top left 16 x 16 pixels; the bounds test keeps the index inside
            // kArrow and makes the rest transparent.
            const char c = y < kArrowRows && x < kArrowColumns ? kArrow[y][x] : ' ';
            // The leftmost pixel is the highest bit of its byte: x = 10 falls in byte 1 with bit
            // 0x80 >> 2 = 0x20.
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
            if (c != '#') masks[y * kRowBytes + x / 8] |= bit;
            if (c == '.') masks[kRowBytes * kSize + y * kRowBytes + x / 8] |= bit;
        }
    }
    DXGKARG_SETPOINTERSHAPE shape{};
    shape.Flags = DXGK_POINTERFLAGS_MONOCHROME;
    shape.Width = kSize;
    // The height and pitch describe one mask, although the buffer holds two.
    shape.Height = kSize;
    shape.Pitch = kRowBytes;
    shape.pPixels = masks.data();
    const HANDLE adapter = dxgk::MiniportContext(d.device);
    NTSTATUS st = d.table->DxgkDdiSetPointerShape(adapter, &shape);
    if (!Check(d, st == STATUS_SUCCESS, "DxgkDdiSetPointerShape", st)) return;
    const DXGKARG_SETPOINTERPOSITION position{0, 100, 50, DXGK_SETPOINTERPOSITIONFLAGS_VISIBLE};
    st = d.table->DxgkDdiSetPointerPosition(adapter, &position);
    if (!Check(d, st == STATUS_SUCCESS, "DxgkDdiSetPointerPosition", st)) return;
    std::printf("pointer: shape %ux%u monochrome, position (%d, %d), visible\n", kSize, kSize, position.X,
                position.Y);

    // The engine that was switched on, and the image it points at.
    const PointerEngineRegs engines[2] = {kPointerEngine1, kPointerEngine2};
    const PointerEngineRegs* on = nullptr;
    // The loop variable has to be a reference: its address is kept in `on` and used after the
    // loop, so it must point into the array. The first enabled engine is taken and the other is
    // not looked at.
    for (const PointerEngineRegs& e : engines) {
        const uint32_t control = d.chip->Register(e.control);
        if (!(control & kPointerControlEnable)) continue;
        on = &e;
        const uint32_t pos = d.chip->Register(e.position);
        std::printf("the chip saw: pointer engine at 0x%03X: control 0x%08X, image at video memory 0x%08X, "
                    "position x %u y %u, hot-spot offset 0x%08X, colour mode 0x%08X\n",
                    e.control, control, d.chip->Register(e.image), pos >> 16, pos & 0xFFFF,
                    d.chip->Register(e.offset), d.chip->Register(kRegPointerColourMode));
        break;
    }
    if (!Check(d, on != nullptr, "a pointer engine switched on")) return;
    // The register holds x in the upper 16 bits and y in the lower, so (100, 50) is expected as
    // 0x00640032.
    Check(d, d.chip->Register(on->position) == (100u << 16 | 50u), "the pointer position reached the chip");

    const uint8_t* vram = d.chip->FrameBuffer();
    const uint32_t image = d.chip->Register(on->image);
    // The image is 32 * 32 words, 4096 bytes. The 4ull makes the sum 64 bits wide, so an image
    // address near the top of the 32-bit range cannot wrap round and pass the test.
    if (!Check(d, vram && image + kSize * kSize * 4ull <= d.chip->FrameBufferSize(), "the pointer image in video memory")) {
        return;
    }
    std::printf("pointer image in video memory:\n");
    bool same = true;
    for (uint32_t y = 0; y < kArrowRows; ++y) {
        char row[kArrowColumns + 1] = {};
        for (uint32_t x = 0; x < kArrowColumns; ++x) {
            uint32_t word = 0;
            // Rows in video memory are 32 words apart although 16 are read from each: row 1 starts
            // 128 bytes in. The transparent area outside the arrow is not compared.
            std::memcpy(&word, vram + image + (y * kSize + x) * 4, 4);
            row[x] = PixelChar(word);
            // The result is gathered instead of stopping at the first difference, so the whole
            // arrow is printed even when it does not match.
            same &= row[x] == kArrow[y][x];
        }
        std::printf("  |%s|\n", row);
    }
    Check(d, same, "the pointer image matches its shape");
}

}  // namespace

// Runs the present and then the pointer. The two are independent: a present that cannot run is
// counted as a failure, and the pointer is still tried.
void DisplayRoad(Demo& d) {
    plat::ChipEngines* eng = plat::ChipEnginesOf(d.chip);
    if (d.local_segment && eng && d.table->DxgkDdiPresent) {
        PresentRoad(d, eng);
    } else {
        Check(d, false, "present: the adapter has local memory, engines and DxgkDdiPresent");
    }
    if (Check(d, d.table->DxgkDdiSetPointerShape && d.table->DxgkDdiSetPointerPosition,
              "the pointer routines in the callback table")) {
        PointerRoad(d);
    }
}

}  // namespace demo
