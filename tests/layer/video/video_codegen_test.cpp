// The decode command generation of modes 14/15, WMV9 and VC-1 through the
// layer's decode entries (set decode mode, begin frame, submit buffer) on a
// generation-4 Direct3D layer context: the packets committed to the
// runtime's command buffer, parsed here word by word, and the register
// image they leave.
#include <map>
#include <memory>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/cmdbuf/wddm_cmdbuf.h"
#include "layer/video/video_codegen.h"
#include "layer/video/video_codegen_words.h"
#include "tests/layer/video/video_fixture.h"

namespace {

using namespace video_test;

void Put16(std::vector<UCHAR>& b, size_t at, ULONG v) {
    b.at(at) = static_cast<UCHAR>(v);
    b.at(at + 1) = static_cast<UCHAR>(v >> 8);
}
void Put32(std::vector<UCHAR>& b, size_t at, ULONG v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

struct Packet {
    bool block = false;
    ULONG reg = 0;      // block: its register
    ULONG count = 0;    // the header's count
    std::vector<std::pair<ULONG, ULONG>> pairs;  // counted pairs
    std::vector<ULONG> values;                   // block values
    bool filler = false;
    bool aligned = false;
};

class CodegenTest : public VideoObjectTest {
protected:
    void SetUp() override {
        VideoObjectTest::SetUp();
        if (HasFatalFailure()) return;
        buffer_ = std::make_unique<CommandBuffer>(ctx_, kCommandWords);
        v_ = Device();
        ASSERT_NE(v_->processor, nullptr);
        for (ULONG i = 0; i < kVdecPictureIndexes; ++i) {
            surfaces_[i].s.video_offset = 0x100000 * (i + 1) + 0x0F;  // low bits dropped in the words
            surfaces_[i].s.pitch_bytes = 0x40;
            surfaces_[i].s.height = 48;
        }
    }
    void TearDown() override {
        Drop(v_);
        VideoObjectTest::TearDown();
    }
    void Mode(ULONG mode) {
        VideoDecodeModeRecord r{};
        r.mode = mode;
        ASSERT_EQ(VideoSetDecodeMode(ctx_, &r), 0u);
    }
    void Target(ULONG index) {
        VideoFrameRequest begin{index, &surfaces_[index].s};
        ASSERT_EQ(VideoBeginFrame(ctx_, &begin), 0u);
    }
    VdecState& St() { return *v_->processor->codegen; }
    ULONG Used() const { return ctx_->cmd_buf->wddm->used; }
    ULONG Submit(ULONG kind, const std::vector<UCHAR>& data, ULONG count = 0) {
        std::vector<UCHAR>& held = held_[kind];
        held = data;
        const VideoBufferDesc d{{kind, 0, 0, static_cast<ULONG>(held.size()), 0, count, 0, 0, 0}, nullptr, held.data()};
        return VideoSubmitBuffer(ctx_, &d);
    }
    // The packets committed since word `from`.
    std::vector<Packet> Packets(ULONG from) {
        std::vector<Packet> out;
        const ULONG* w = buffer_->words.data();
        ULONG i = from;
        while (i < Used()) {
            const ULONG head = w[i] & 0xFFFF0000;
            if (head != 0xFE050000 && head != 0xFE040000) {
                ++i;  // alignment zeros and the buffer's own words
                continue;
            }
            if (head == 0xFE040000 && ((w[i] & 0xFFFF) < 0xC00 || (w[i] & 0xFFFF) >= 0xE00)) {
                i += 4 + w[i + 1];  // the command buffer's own tail block
                continue;
            }
            Packet p;
            p.aligned = (reinterpret_cast<uintptr_t>(&w[i]) & 15) == 0;
            p.count = w[i + 1];
            if (head == 0xFE050000) {
                for (ULONG k = 0; k < p.count; ++k) p.pairs.emplace_back(w[i + 4 + 2 * k], w[i + 5 + 2 * k]);
                i += 4 + 2 * p.count;
                if (p.count % 2) {
                    p.filler = w[i] == kVdecRegFiller && w[i + 1] == 0;
                    i += 2;
                }
            } else {
                p.block = true;
                p.reg = w[i] & 0xFFFF;
                p.values.assign(w + i + 4, w + i + 4 + p.count);
                i += 4 + p.count;
            }
            out.push_back(p);
        }
        return out;
    }
    // The register image the packets since `from` leave.
    std::map<ULONG, ULONG> Image(ULONG from) {
        std::map<ULONG, ULONG> image;
        for (const Packet& p : Packets(from))
            for (const auto& [reg, value] : p.pairs) image[reg] = value;
        return image;
    }

    static constexpr ULONG kCommandWords = 0x80000;
    std::unique_ptr<CommandBuffer> buffer_;
    std::map<ULONG, std::vector<UCHAR>> held_;
    VideoObject* v_ = nullptr;
    static constexpr ULONG kSurfaceBytes = 48 * 0x40;
    TestSurface surfaces_[kVdecPictureIndexes] = {
        TestSurface(kSurfaceBytes), TestSurface(kSurfaceBytes), TestSurface(kSurfaceBytes), TestSurface(kSurfaceBytes),
        TestSurface(kSurfaceBytes), TestSurface(kSurfaceBytes), TestSurface(kSurfaceBytes), TestSurface(kSurfaceBytes),
        TestSurface(kSurfaceBytes), TestSurface(kSurfaceBytes), TestSurface(kSurfaceBytes), TestSurface(kSurfaceBytes),
        TestSurface(kSurfaceBytes), TestSurface(kSurfaceBytes), TestSurface(kSurfaceBytes), TestSurface(kSurfaceBytes),
        TestSurface(kSurfaceBytes), TestSurface(kSurfaceBytes)};
};

// ---- mode 14/15 blocks ----

std::vector<UCHAR> Mode14Picture(ULONG index, ULONG across, ULONG down, ULONG structure) {
    std::vector<UCHAR> b(kMode14PictureBytes);
    Put16(b, 0, index);
    Put16(b, 8, across - 1);
    Put16(b, 10, down - 1);
    b[17] = static_cast<UCHAR>(structure);
    for (ULONG i = 0; i < 6 * 16 + 2 * 64; ++i) Put16(b, 44 + 2 * i, 0x100 | (i & 0xFF));  // low byte used
    b[492] = 7;
    b[493] = 9;
    return b;
}

std::vector<UCHAR> Slice(ULONG type, const std::vector<ULONG>& list0, const std::vector<ULONG>& list1,
                         size_t bytes = kMode14SliceBytes) {
    std::vector<UCHAR> b(bytes);
    b[656] = static_cast<UCHAR>(type);
    Put16(b, 516, static_cast<ULONG>(list0.size()));
    Put16(b, 518, static_cast<ULONG>(list1.size()));
    for (size_t i = 0; i < list0.size() && i < 32; ++i) b[660 + i] = static_cast<UCHAR>(list0[i] | 0x40);  // high bits ignored
    for (size_t i = 0; i < list1.size() && i < 32; ++i) b[692 + i] = static_cast<UCHAR>(list1[i]);
    return b;
}

TEST_F(CodegenTest, PacketFormsAndSpaceRequests) {
    Mode(14);
    struct Case {
        const char* what;
        ULONG (*emit)(LayerContext*);
        ULONG words;
    };
    const Case cases[] = {{"reset", VdecEmitResetPacket, 50}, {"start", VdecEmitPictureStart, 296},
                          {"flush", VdecFlushRegisterShadow, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ULONG from = Used();
        ASSERT_EQ(c.emit(ctx_), 0u);
        EXPECT_EQ(ctx_->cmd_buf->last_size, c.words);
        EXPECT_EQ(ctx_->cmd_buf->engine_class, kVdecEngine);
        for (const Packet& p : Packets(from)) {
            EXPECT_TRUE(p.aligned);
            if (!p.block) {
                EXPECT_EQ(p.filler, p.count % 2 == 1) << p.count;
            }
        }
    }
    // The reset packet: 20 filler writes, then the mode and start words, 22
    // pairs counted and 4 + 44 words, a multiple of four: no filler.
    ULONG from = Used();
    ASSERT_EQ(VdecEmitResetPacket(ctx_), 0u);
    auto packets = Packets(from);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].count, 22u);
    EXPECT_FALSE(packets[0].filler);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(packets[0].pairs[size_t(i)], std::make_pair(0xCA4u, 0u));
    EXPECT_EQ(packets[0].pairs[20], std::make_pair(0xC0Cu, 0x40u));
    EXPECT_EQ(packets[0].pairs[21], std::make_pair(0xD98u, 0x400000u));
    // The picture start: 64 zeros to 0xCA4, then three pairs and the filler.
    from = Used();
    ASSERT_EQ(VdecEmitPictureStart(ctx_), 0u);
    packets = Packets(from);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_TRUE(packets[0].block);
    EXPECT_EQ(packets[0].reg, 0xCA4u);
    EXPECT_EQ(packets[0].values, std::vector<ULONG>(64, 0));
    ASSERT_EQ(packets[1].count, 3u);
    EXPECT_TRUE(packets[1].filler);
    EXPECT_EQ(packets[1].pairs[0], std::make_pair(0xC0Cu, 0x40u));
    EXPECT_EQ(packets[1].pairs[1], std::make_pair(0xD98u, 0x400000u));
    EXPECT_EQ(packets[1].pairs[2], std::make_pair(0xC0Cu, St().shadow.options));
    EXPECT_EQ(St().shadow.full_flush, 1u);
}

TEST_F(CodegenTest, NoCommandSpaceWritesNothing) {
    Mode(160);
    Target(1);
    ctx_->cmd_buffer = nullptr;  // the runtime gives no space
    ctx_->cmd_buffer_size = 0;
    const ULONG used = Used();
    for (auto emit : {VdecEmitResetPacket, VdecEmitPictureStart, VdecFlushRegisterShadow}) {
        EXPECT_EQ(emit(ctx_), kVdecNoSpace);
        EXPECT_EQ(Used(), used);
    }
}

// The flush of selector 3: the four common words, 0xCD0/0xCD4/0xCD8, the
// six 4x4 and two 8x8 scaling lists four entries a word, then the sixteen
// slots with their banks; the change list is cleared.
TEST_F(CodegenTest, FlushWritesTheWholeShadowOfModes14) {
    Mode(15);
    Target(3);
    ASSERT_EQ(Submit(kVideoKindPictureParams, Mode14Picture(3, 4, 3, 3)), 0u);
    EXPECT_GT(St().shadow.change_count, 0u);
    const ULONG from = Used();
    ASSERT_EQ(VdecFlushRegisterShadow(ctx_), 0u);
    const auto packets = Packets(from);
    ASSERT_EQ(packets.size(), 1u);
    const auto& pairs = packets[0].pairs;
    ASSERT_EQ(pairs.size(), 4u + 3 + 6 * 5 + 2 * 17 + 32);
    EXPECT_EQ(pairs[0].first, 0xC00u);
    EXPECT_EQ((pairs[0].second >> 25) & 3, 3u);
    EXPECT_EQ(pairs[1], std::make_pair(0xC0Cu, 0x3u));  // bit 1 for mode 15
    EXPECT_EQ(pairs[2], std::make_pair(0xC6Cu, 4u << 1 | 4u << 17));
    EXPECT_EQ(pairs[3], std::make_pair(0xCA0u, 63u | 47u << 12));
    EXPECT_EQ(pairs[5], std::make_pair(0xCD4u, 0x400000u));
    EXPECT_EQ(pairs[6], std::make_pair(0xCD8u, 0x400000u + 48 * 0x40));
    EXPECT_EQ(pairs[7], std::make_pair(0xD1Cu, 0u));
    EXPECT_EQ(pairs[8], std::make_pair(0xD20u, 0x03020100u));  // first entry in the low byte
    EXPECT_EQ(pairs[37], std::make_pair(0xD1Cu, 6u));
    EXPECT_EQ(pairs[38], std::make_pair(0xD20u, 0x63626160u));  // 8x8 list 0 starts at entry 96
    EXPECT_EQ(pairs[71].first, 0xC44u);  // slot 0
    EXPECT_EQ(St().shadow.change_count, 0u);
    for (UCHAR m : St().shadow.marks) EXPECT_EQ(m, 0u);
}

TEST_F(CodegenTest, Mode14PictureSizeStructureAndRefusals) {
    Mode(14);
    Target(2);
    struct Case {
        ULONG structure, down, height_field, bits;
    };
    // A field picture doubles the height: 29 -> (29 x 16 + 15) x 2 + 1 = 959.
    for (const Case& c : {Case{0, 30, 479, 3}, Case{1, 30, 959, 1}, Case{2, 30, 959, 2}, Case{3, 30, 479, 0}}) {
        SCOPED_TRACE(c.structure);
        ASSERT_EQ(Submit(kVideoKindPictureParams, Mode14Picture(2, 4, c.down, c.structure)), 0u);
        EXPECT_EQ((St().shadow.size >> 12) & 0x7FF, c.height_field);
        EXPECT_EQ(St().shadow.size & 0x7FF, 63u);
        EXPECT_EQ((St().shadow.control >> 28) & 3, c.bits);
        EXPECT_EQ(St().shadow.target_chroma, 0x300000u + (c.height_field + 1) * 0x40);
    }
    // A picture naming no surface: 6, no packet, the shadow unchanged.
    const VdecShadow before = St().shadow;
    ULONG from = Used();
    EXPECT_EQ(Submit(kVideoKindPictureParams, Mode14Picture(9, 4, 3, 3)), kVdecNoSurface);
    EXPECT_TRUE(Packets(from).empty());
    EXPECT_EQ(std::memcmp(&before, &St().shadow, sizeof before), 0);
    // A block one byte short is refused before it is read.
    auto shorter = Mode14Picture(2, 4, 3, 3);
    shorter.resize(kMode14PictureBytes - 1);
    from = Used();
    EXPECT_EQ(Submit(kVideoKindPictureParams, shorter), kVdecRefused);
    EXPECT_TRUE(Packets(from).empty());
}

TEST_F(CodegenTest, SliceReferencesTakeSlotsOncePerPicture) {
    Mode(14);
    for (ULONG i : {1u, 4u, 7u}) Target(i);
    ASSERT_EQ(Submit(kVideoKindPictureParams, Mode14Picture(1, 4, 3, 3)), 0u);
    // List 0 names picture 4 twice and 7 once; list 1 names 7 again.
    ASSERT_EQ(Submit(kVideoKindInverseQuant, Slice(1, {4, 7, 4}, {7})), 0u);
    EXPECT_EQ(St().list_slots[0][0], 0u);
    EXPECT_EQ(St().list_slots[0][1], 1u);
    EXPECT_EQ(St().list_slots[0][2], 0u);
    EXPECT_EQ(St().list_slots[1][0], 1u);
    EXPECT_EQ(St().shadow.slots[0][0], 0x500000u);
    EXPECT_EQ(St().shadow.slots[1][0], 0x800000u);
    EXPECT_EQ(St().shadow.slots[2][0], 0u);
    EXPECT_EQ((St().shadow.control >> 4) & 3, 3u);  // B
    EXPECT_EQ(St().weighted_mode, 9u);
    // The slot groups are listed once each.
    ULONG slot_groups = 0;
    for (ULONG i = 0; i < St().shadow.change_count; ++i)
        slot_groups += St().shadow.changes[i] >= kVdecGroupSlot && St().shadow.changes[i] < kVdecGroupSlot + 16;
    EXPECT_EQ(slot_groups, 2u);
}

TEST_F(CodegenTest, SliceReferencesRefuseWhatHasNoSlot) {
    Mode(14);
    for (ULONG i = 0; i < kVdecPictureIndexes; ++i) Target(i);
    ASSERT_EQ(Submit(kVideoKindPictureParams, Mode14Picture(0, 4, 3, 3)), 0u);
    std::vector<ULONG> sixteen, seventeen;
    for (ULONG i = 0; i < 16; ++i) sixteen.push_back(i);
    seventeen = sixteen;
    seventeen.push_back(17);
    struct Case {
        const char* what;
        std::vector<UCHAR> block;
        ULONG result;
    };
    std::vector<UCHAR> clamped = Slice(0, sixteen, {});
    Put16(clamped, 516, 0xFFFF);  // a count past the list: clamped to 32 entries
    const Case cases[] = {
        {"index 18", Slice(0, {18}, {}), kVdecRefused},
        {"a 17th picture", Slice(0, sixteen, {16}), kVdecRefused},
        {"seventeen in one list", Slice(0, seventeen, {}), kVdecRefused},
        {"short block", Slice(0, {1}, {}, kMode14SliceBytes - 1), kVdecRefused},
        {"slice type 3", Slice(3, {1}, {}), kVdecRefused},
        {"sixteen pictures", Slice(0, sixteen, sixteen), 0},
        {"count clamped", clamped, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        St().shadow.slots[15][0] = 0xDEAD;
        const ULONG from = Used();
        EXPECT_EQ(Submit(kVideoKindInverseQuant, c.block), c.result);
        EXPECT_TRUE(Packets(from).empty());
        if (c.result) {
            EXPECT_EQ(St().shadow.slots[15][0], 0xDEADu);  // nothing written
        }
    }
    // Slot 15 lands in the first pair with bank 3.
    ASSERT_EQ(Submit(kVideoKindInverseQuant, Slice(0, sixteen, {})), 0u);
    EXPECT_EQ(St().shadow.slots[15][0], 0x1000000u | 3u << 30);
    const ULONG from = Used();
    ASSERT_EQ(VdecFlushRegisterShadow(ctx_), 0u);
    const auto pairs = Packets(from).at(0).pairs;
    // Slot s: pair s mod 5, bank s / 5, in slot order at the flush's end.
    const size_t first = pairs.size() - 32;
    for (ULONG slot = 0; slot < 16; ++slot) {
        const ULONG luma = 0x100000 * (slot + 1) | (slot / 5) << 30;
        EXPECT_EQ(pairs[first + 2 * slot], std::make_pair(0xC44 + 8 * (slot % 5), luma)) << slot;
        EXPECT_EQ(pairs[first + 2 * slot + 1].first, 0xC48 + 8 * (slot % 5)) << slot;
    }
    const std::pair<ULONG, ULONG> last[2] = {pairs[pairs.size() - 2], pairs.back()};
    EXPECT_EQ(last[0], std::make_pair(0xC44u, 0x1000000u | 0xC0000000u));
    EXPECT_EQ(last[1], std::make_pair(0xC48u, (0x1000000u + 48 * 0x40) | 0xC0000000u));
}

// Installing one mode's handlers replaces the previous mode's for every
// object of the row, the context's own included.
TEST_F(CodegenTest, InstallationReplacesThePreviousMode) {
    struct Case {
        ULONG mode;
        ULONG (*execute)(LayerContext*, ULONG*);
    };
    for (const Case& c : {Case{14, VdecMode14Execute}, Case{161, VdecVc1OnResidual}, Case{145, VdecWmv9OnResidual},
                          Case{75, VideoMpeg2Execute}, Case{15, VdecMode14Execute}}) {
        SCOPED_TRACE(c.mode);
        Mode(c.mode);
        EXPECT_EQ(VideoOpsRow(nivra::kChipGen4)->Execute, c.execute);
        EXPECT_EQ(own_->row->Execute, c.execute);
    }
}

// ---- WMV9 and VC-1 ----

std::vector<UCHAR> Vc1Picture(ULONG index, ULONG across, ULONG down, bool intra, bool backward) {
    std::vector<UCHAR> b(kVideoPictureParamsBytes);
    Put16(b, 0, index);
    Put16(b, 2, index);
    Put16(b, 4, 2);
    Put16(b, 6, 3);
    Put16(b, 8, across - 1);
    Put16(b, 10, down - 1);
    b[17] = 3;
    b[19] = intra;
    b[20] = backward;
    b[22] = 0x08;
    return b;
}

TEST_F(CodegenTest, Vc1PictureSetUp) {
    struct Case {
        ULONG mode;
        bool intra, backward;
        ULONG binpb;
        ULONG type_bits, width, height;
    };
    const Case cases[] = {
        {160, true, false, 0, 1, 64, 48},  {161, false, false, 1, 2, 32, 48},
        {162, false, true, 2, 3, 64, 24},  {144, false, false, 3, 2, 32, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Mode(c.mode);
        for (ULONG i : {1u, 2u, 3u}) Target(i);
        auto pp = Vc1Picture(1, 4, 3, c.intra, c.backward);
        pp[35] = static_cast<UCHAR>(c.binpb);
        Put16(pp, 38, 0x21);  // scale
        Put16(pp, 40, 0x05);  // shift
        const ULONG from = Used();
        ASSERT_EQ(Submit(kVideoKindPictureParams, pp), 0u);
        const VdecShadow& s = St().shadow;
        EXPECT_EQ((s.control >> 4) & 3, c.type_bits);
        EXPECT_EQ(s.control & 0xF, 1u);
        EXPECT_EQ((s.control >> 25) & 3, c.mode < 160 ? 2u : 0u);
        EXPECT_EQ(s.size, (c.width - 1) | (c.height - 1) << 12);
        EXPECT_EQ(s.slots[1][0], 0x200000u);
        EXPECT_EQ(s.slots[1][1], 0x200000u + c.height * 0x40);
        // Ends with the picture start.
        const auto packets = Packets(from);
        ASSERT_EQ(packets.size(), 2u);
        EXPECT_TRUE(packets[0].block);
    }
}

TEST_F(CodegenTest, IntensityCompensationOfPReusedByB) {
    Mode(161);
    for (ULONG i : {1u, 2u, 3u}) Target(i);
    auto p = Vc1Picture(1, 2, 2, false, false);
    Put16(p, 38, 0x21);
    Put16(p, 40, 0x05);
    ASSERT_EQ(Submit(kVideoKindPictureParams, p), 0u);
    const ULONG word = St().shadow.intensity;
    EXPECT_EQ(word, 0x21u | 0x05u << 8 | 1u << 16);
    auto b = Vc1Picture(1, 2, 2, false, true);
    Put16(b, 38, 0x77);  // not read for B pictures
    ASSERT_EQ(Submit(kVideoKindPictureParams, b), 0u);
    EXPECT_EQ(St().shadow.intensity, word);
    ASSERT_EQ(Submit(kVideoKindPictureParams, Vc1Picture(1, 2, 2, true, false)), 0u);
    EXPECT_EQ(St().shadow.intensity, 0u);
}

TEST_F(CodegenTest, WorkBufferOnceForModes148And162) {
    for (ULONG mode : {148u, 162u}) {
        SCOPED_TRACE(mode);
        Mode(mode);
        Target(1);
        ASSERT_EQ(St().has_work, 1u);
        const ULONG address = St().work_address;
        EXPECT_NE(address, 0u);
        EXPECT_EQ(address & 0xE000000Fu, 0u);
        EXPECT_EQ(St().shadow.work, address);
        EXPECT_EQ(St().shadow.options & 0x3, 0x3u);
        ASSERT_EQ(Submit(kVideoKindPictureParams, Vc1Picture(1, 2, 2, true, false)), 0u);
        Mode(mode);
        EXPECT_EQ(St().work_address, address);  // kept for the life of the processor
        const ULONG from = Used();
        ASSERT_EQ(VdecFlushRegisterShadow(ctx_), 0u);
        EXPECT_EQ(Image(from)[0xD14], address);
    }
    // Modes without it never allocate one.
    VideoObject* other = Device();
    VideoDecodeModeRecord r{};
    r.mode = 161;
    ASSERT_EQ(VideoSetDecodeMode(ctx_, &r), 0u);
    EXPECT_EQ(other->processor->codegen->has_work, 0u);
    Drop(other);
    CtxSetVideoObject(ctx_, v_);
}

// A work buffer that cannot be allocated leaves 0xD14 unset and fails the
// picture; the next picture asks again.
TEST_F(CodegenTest, FailedWorkBufferFailsThePicture) {
    Mode(161);  // the processor's state, without a work buffer
    Target(1);
    plat::FaultResetAll();
    plat::FaultArm("alloc.heap", 1, -1, true);
    VideoDecodeModeRecord r{};
    r.mode = 162;
    EXPECT_EQ(VideoSetDecodeMode(ctx_, &r), 0u);
    EXPECT_EQ(St().has_work, 0u);
    const ULONG from = Used();
    EXPECT_EQ(Submit(kVideoKindPictureParams, Vc1Picture(1, 2, 2, true, false)), kVdecNoMemory);
    plat::FaultResetAll();
    EXPECT_EQ(St().shadow.work, 0u);
    EXPECT_TRUE(Packets(from).empty());
    ASSERT_EQ(Submit(kVideoKindPictureParams, Vc1Picture(1, 2, 2, true, false)), 0u);
    EXPECT_NE(St().shadow.work, 0u);
    EXPECT_EQ(St().shadow.work, St().work_address);
}

// The macroblocks of a VC-1 P picture: a batch request of n x 192 + 64
// words, the shadow flushed first, one register-pair packet whose words
// are those the records describe.
TEST_F(CodegenTest, Vc1PPictureMacroblocks) {
    Mode(161);
    for (ULONG i : {1u, 2u, 3u}) Target(i);
    auto pp = Vc1Picture(1, 2, 2, false, false);
    pp[31] = 0x02;  // loop filter
    ASSERT_EQ(Submit(kVideoKindPictureParams, pp), 0u);
    std::vector<UCHAR> mbs(2 * kVc1RecordInterBytes);
    // Macroblock 0: one forward vector (6, -6), block 0 coded.
    Put16(mbs, 0, 0);
    Put16(mbs, 2, 0x2);
    Put16(mbs, 8, 0x20 << 6);
    Put16(mbs, 12, 6);
    Put16(mbs, 14, static_cast<ULONG>(-6) & 0xFFFF);
    // Macroblock 1: four vectors, block 3 without one.
    Put16(mbs, 28, 1);
    Put16(mbs, 30, 0x8);
    Put16(mbs, 36, 1u << 12);
    for (ULONG k = 0; k < 3; ++k) Put16(mbs, 28 + 12 + 4 * k, 4 * (k + 1));
    ASSERT_EQ(Submit(kVideoKindMacroblocks, mbs, 2), 0u);
    ASSERT_EQ(Submit(kVideoKindResidual, std::vector<UCHAR>(64)), 0u);
    // A loop-filtered P picture runs on its deblocking buffer.
    const ULONG from = Used();
    ASSERT_EQ(Submit(kVideoKindDeblocking, std::vector<UCHAR>(64)), 0u);
    EXPECT_EQ(ctx_->cmd_buf->last_size, 2u * 192 + 64);
    const auto packets = Packets(from);
    ASSERT_EQ(packets.size(), 2u);  // the flush, then the batch
    const auto& w = packets[1].pairs;
    // Macroblock 0: header, three loop-filter words, the luma and chroma
    // vectors with the forward slot 2, the motion flags.
    ASSERT_GE(w.size(), 7u);
    EXPECT_EQ(w[0], std::make_pair(0xC04u, kVdecMbForward | 0x20u));
    EXPECT_EQ(w[1].first, 0xC90u);
    EXPECT_EQ(w[4], std::make_pair(0xC10u, (6u & 0x3FFF) | (static_cast<ULONG>(-6) & 0xFFF) << 16 | 2u << 28));
    // Chroma (3, -3): (6 + 0) >> 1 and (-6 + 0) >> 1.
    EXPECT_EQ(w[5].first, 0xC30u);
    EXPECT_EQ(w[5].second & 0x3FFF, 3u);
    EXPECT_EQ((w[5].second >> 16) & 0xFFF, static_cast<ULONG>(-3) & 0xFFF);
    EXPECT_EQ(w[6], std::make_pair(0xC08u, 1u << 11));
    // Macroblock 1: three luma vectors, the chroma median of (4, 8, 12) = 8
    // -> 4, flags four vectors and block 3 without a vector.
    EXPECT_EQ(w[7].first, 0xC04u);
    EXPECT_EQ(w[7].second & (kVdecMbForward | kVdecMbFourVectors), kVdecMbForward | kVdecMbFourVectors);
    EXPECT_EQ(w[7].second & kVdecMbMaskBits, 1u << 2);  // block 3's bit
    EXPECT_EQ(w[7].second >> kVdecMbColumnShift & 0xFF, 1u);
    std::vector<ULONG> regs;
    for (size_t i = 11; i < w.size(); ++i) regs.push_back(w[i].first);
    EXPECT_EQ(regs, (std::vector<ULONG>{0xC10, 0xC14, 0xC18, 0xC30, 0xC08}));
    EXPECT_EQ(w[14].second & 0x3FFF, 4u);
    EXPECT_EQ(w.back().second, 1u << 11 | 1u << 8 | 1u << 1);
    // More macroblocks than the picture holds are refused.
    ASSERT_EQ(Submit(kVideoKindMacroblocks, mbs, 2), 0u);
    const ULONG before = Used();
    ASSERT_EQ(Submit(kVideoKindMacroblocks, std::vector<UCHAR>(5 * kVc1RecordInterBytes), 5), 0u);
    EXPECT_EQ(Submit(kVideoKindDeblocking, std::vector<UCHAR>(64)), kVdecRefused);
    EXPECT_EQ(Used(), before);
}

// A flagged P picture runs its executor on the deblocking buffer, not on
// the residual buffer.
TEST_F(CodegenTest, DeblockingBufferRunsFlaggedPictures) {
    Mode(160);
    for (ULONG i : {1u, 2u, 3u}) Target(i);
    auto pp = Vc1Picture(1, 1, 1, false, false);
    pp[31] = 0x02;
    ASSERT_EQ(Submit(kVideoKindPictureParams, pp), 0u);
    ASSERT_EQ(Submit(kVideoKindMacroblocks, std::vector<UCHAR>(kVc1RecordInterBytes), 1), 0u);
    ULONG from = Used();
    ASSERT_EQ(Submit(kVideoKindResidual, std::vector<UCHAR>(64)), 0u);
    EXPECT_TRUE(Packets(from).empty());
    from = Used();
    ASSERT_EQ(Submit(kVideoKindDeblocking, std::vector<UCHAR>(64)), 0u);
    EXPECT_EQ(Packets(from).size(), 2u);
}

TEST_F(CodegenTest, Mode14MacroblocksInOnePacket) {
    Mode(14);
    for (ULONG i : {1u, 4u}) Target(i);
    ASSERT_EQ(Submit(kVideoKindPictureParams, Mode14Picture(1, 2, 2, 3)), 0u);
    ASSERT_EQ(Submit(kVideoKindInverseQuant, Slice(0, {4}, {})), 0u);
    std::vector<UCHAR> mbs(3 * kMode14RecordInterBytes);
    for (ULONG i = 0; i < 3; ++i) {
        Put16(mbs, i * kMode14RecordInterBytes, i + 1);
        Put32(mbs, i * kMode14RecordInterBytes + 4, 0x3F);
        Put32(mbs, i * kMode14RecordInterBytes + kMode14Vectors0, 0x00050003);
        mbs[i * kMode14RecordInterBytes + kMode14Refs0] = 0;
        mbs[i * kMode14RecordInterBytes + kMode14Refs1] = 0;  // list 1 is empty
    }
    ASSERT_EQ(Submit(kVideoKindMacroblocks, mbs, 3), 0u);
    const ULONG from = Used();
    ASSERT_EQ(Submit(kVideoKindResidual, std::vector<UCHAR>(64)), 0u);
    EXPECT_EQ(ctx_->cmd_buf->last_size, 3u * 600 + 100);
    const auto packets = Packets(from);
    ASSERT_EQ(packets.size(), 2u);
    const auto& w = packets[1].pairs;
    ASSERT_EQ(w.size(), 3u * 38);
    EXPECT_EQ(w[0], std::make_pair(0xC04u, Mode14HeaderWord(1, 0, 0, 0)));
    EXPECT_EQ(w[38], std::make_pair(0xC04u, Mode14HeaderWord(0, 1, 0, 0)));
    EXPECT_EQ(w[1], std::make_pair(0xC08u, 0x3Fu));
    EXPECT_EQ(w[2], std::make_pair(0xC10u, 0u | kMode14NoReference << 8));
    EXPECT_EQ(w[6], std::make_pair(0xC40u, 0x00050003u));
    // A count beyond the picture, or beyond the buffer, writes nothing.
    for (ULONG count : {5u, 4u}) {
        std::vector<UCHAR> big(count == 5 ? 5 * kMode14RecordInterBytes : 3 * kMode14RecordInterBytes);
        ASSERT_EQ(Submit(kVideoKindMacroblocks, big, count), 0u);
        const ULONG before = Used();
        EXPECT_EQ(Submit(kVideoKindResidual, std::vector<UCHAR>(64)), kVdecRefused) << count;
        EXPECT_EQ(Used(), before);
    }
}

}  // namespace
