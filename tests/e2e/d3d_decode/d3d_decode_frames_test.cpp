// Decoded frames through the whole road: a Direct3D device on a generation-4
// adapter of the row-B decoder decodes an I, a P and a B picture through the
// runtime stand-in's decode device functions, the buffers filled through
// Lock as an application fills them; the kernel-mode driver hands the
// command buffers to the chip model, whose decode engine writes the NV12
// targets. Each target, read back through a lock, must equal byte for byte
// the motion compensation that ISO/IEC 13818-2 §7.6 defines, computed here
// from the macroblocks the test describes (not from the driver's words).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "platform/chip/video_decode_engine.h"
#include "tests/e2e/d3d_device/d3d_end_to_end.h"

namespace {

constexpr GUID kMpeg2MoComp = {0xE6A9F44B, 0x61B0, 0x4563, {0x9E, 0xA4, 0x63, 0xD2, 0xA3, 0xC6, 0xFE, 0x66}};
constexpr int kAcross = 4, kDown = 3;  // macroblocks
constexpr int kWidth = 16 * kAcross, kHeight = 16 * kDown;

// ---- the reference: pictures and motion compensation from the standard ----

// An NV12 picture: luma rows, then rows of interleaved Cb, Cr.
struct Picture {
    std::vector<uint8_t> luma = std::vector<uint8_t>(kWidth * kHeight);
    std::vector<uint8_t> chroma = std::vector<uint8_t>(kWidth * kHeight / 2);
    // Sample (x, y) of plane p (0 luma, 1 Cb, 2 Cr) in frame coordinates.
    uint8_t& At(int p, int x, int y) {
        return p == 0 ? luma.at(size_t(y) * kWidth + size_t(x)) : chroma.at(size_t(y) * kWidth + 2 * size_t(x) + size_t(p - 1));
    }
};
int PlaneWidth(int p) { return p ? kWidth / 2 : kWidth; }
int PlaneHeight(int p) { return p ? kHeight / 2 : kHeight; }

// The prediction of a w x h block at (x, y) of plane p from `ref`, moved by
// the half-sample vector (vx, vy) (§7.6.4). `field` -1 reads frame lines,
// 0 or 1 the lines of that field, y then counting field lines.
std::vector<int> Predict(Picture& ref, int p, int field, int x, int y, int w, int h, int vx, int vy) {
    const int xi = vx >> 1, yi = vy >> 1;  // arithmetic shifts: the integer part rounds down
    const bool hx = vx & 1, hy = vy & 1;
    auto sample = [&](int sx, int sy) {
        const int line = field < 0 ? sy : 2 * sy + field;
        EXPECT_TRUE(sx >= 0 && sx < PlaneWidth(p) && line >= 0 && line < PlaneHeight(p)) << "vector leaves the picture";
        return int{ref.At(p, std::clamp(sx, 0, PlaneWidth(p) - 1), std::clamp(line, 0, PlaneHeight(p) - 1))};
    };
    std::vector<int> out(size_t(w) * h);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            const int sx = x + xi + c, sy = y + yi + r;
            const int a = sample(sx, sy);
            int v = a;
            // "//": rounding to the nearest, halves away from zero.
            if (hx && hy) v = (a + sample(sx + 1, sy) + sample(sx, sy + 1) + sample(sx + 1, sy + 1) + 2) / 4;
            else if (hx) v = (a + sample(sx + 1, sy) + 1) / 2;
            else if (hy) v = (a + sample(sx, sy + 1) + 1) / 2;
            out[size_t(r) * w + c] = v;
        }
    }
    return out;
}

struct Vector {
    int x = 0, y = 0;
};

// One macroblock as the test describes it.
struct Mb {
    int address;
    bool intra = false, forward = false, backward = false;
    bool field_motion = false;    // field prediction in the frame picture (else frame prediction)
    bool field_residual = false;  // field DCT
    Vector mv[4];                 // first forward, first backward, second forward, second backward
    int select[4] = {0, 0, 0, 0}; // reference field of each vector
    int coded = 0;                // bit 5 = block 0 .. bit 0 = block 5
    int skipped = 0;              // skipped macroblocks behind it
};

// §7.6: prediction per direction (frame or field motion, chroma vectors
// halved with truncation toward zero), averaged when both, plus the
// residual, saturated; intra samples are signed around 128.
void Reconstruct(const Mb& mb, int address, bool with_residual, const std::vector<std::vector<int>>& blocks, Picture* fwd,
                 Picture* bwd, Picture* out) {
    const int x0 = 16 * (address % kAcross), y0 = 16 * (address / kAcross);
    std::vector<int> pred[3] = {std::vector<int>(256, 128), std::vector<int>(64, 128), std::vector<int>(64, 128)};
    if (!mb.intra) {
        std::vector<int> each[2][3];
        for (int d = 0; d < 2; ++d) {
            if (!(d ? mb.backward : mb.forward)) continue;
            Picture& ref = *(d ? bwd : fwd);
            for (int p = 0; p < 3; ++p) {
                const int size = p ? 8 : 16, px = p ? x0 / 2 : x0, py = p ? y0 / 2 : y0;
                auto v = [&](int i) { return p ? Vector{mb.mv[i].x / 2, mb.mv[i].y / 2} : mb.mv[i]; };
                if (!mb.field_motion) {
                    each[d][p] = Predict(ref, p, -1, px, py, size, size, v(d).x, v(d).y);
                    continue;
                }
                each[d][p].assign(size_t(size) * size, 0);
                for (int f = 0; f < 2; ++f) {
                    const int i = 2 * f + d;
                    const auto half = Predict(ref, p, mb.select[i], px, py / 2, size, size / 2, v(i).x, v(i).y);
                    for (int r = 0; r < size / 2; ++r)
                        std::copy_n(&half[size_t(r) * size], size, &each[d][p][size_t(2 * r + f) * size]);
                }
            }
        }
        for (int p = 0; p < 3; ++p) {
            pred[p] = mb.forward ? each[0][p] : each[1][p];
            if (mb.forward && mb.backward)
                for (size_t i = 0; i < pred[p].size(); ++i) pred[p][i] = (each[0][p][i] + each[1][p][i] + 1) / 2;
        }
    }
    size_t k = 0;
    for (int b = 0; b < 6 && with_residual; ++b) {
        if (!(mb.coded & (1 << (5 - b)))) continue;
        const std::vector<int>& res = blocks[k++];
        for (int i = 0; i < 64; ++i) {
            const int r = i / 8, c = i % 8;
            if (b < 4) {
                const int y = mb.field_residual ? 2 * r + b / 2 : (b / 2) * 8 + r;
                pred[0][size_t(y) * 16 + (b % 2) * 8 + c] += res[size_t(i)];
            } else {
                pred[b - 3][size_t(i)] += res[size_t(i)];
            }
        }
    }
    for (int p = 0; p < 3; ++p) {
        const int size = p ? 8 : 16, px = p ? x0 / 2 : x0, py = p ? y0 / 2 : y0;
        for (int r = 0; r < size; ++r)
            for (int c = 0; c < size; ++c) out->At(p, px + c, py + r) = uint8_t(std::clamp(pred[p][size_t(r) * size + c], 0, 255));
    }
}

// ---- the application's side: DXVA records and buffers ----

void Put16(std::vector<uint8_t>& b, size_t at, int v) {
    b.at(at) = uint8_t(v);
    b.at(at + 1) = uint8_t(unsigned(v) >> 8);
}

struct Frame {
    int decoded, forward = 0xFFFF, backward = 0xFFFF;
    bool intra = false, backward_prediction = false;
    std::vector<Mb> mbs;
};

class DecodeFrames : public nivra_test::D3dEndToEnd {
protected:
    DecodeFrames() { device_id = nivra::kDevBrenixHD; }
    void SetUp() override {
        D3dEndToEnd::SetUp();
        if (HasFatalFailure()) return;
        plat::ChipAddVideoDecode(chip);
        ASSERT_NE(plat::ChipVideoDecodeOf(chip), nullptr);
    }

    HANDLE Resource(D3DDDIFORMAT format, ULONG width, ULONG height, ULONG pool, ULONG count, ULONG flags) {
        std::vector<D3DDDI_SURFACEINFO> info(count, D3DDDI_SURFACEINFO{width, height, 0, nullptr, 0, 0});
        D3DDDIARG_CREATERESOURCE r = {};
        r.Format = format;
        r.Pool = pool;
        r.pSurfList = info.data();
        r.SurfCount = count;
        r.MipLevels = 1;
        r.Flags = flags;
        r.hResource = reinterpret_cast<HANDLE>(uintptr_t{0x9900} + ++serial_);
        EXPECT_EQ(d->Call(kSlotCreateResource, &r), S_OK) << format;
        return r.hResource;
    }
    // A compressed buffer holding `data`, filled through a lock.
    HANDLE Buffer(D3DDDIFORMAT type, const std::vector<uint8_t>& data) {
        // As the caps answer them: rows of at most 4096 bytes.
        const ULONG bytes = ULONG(std::max<size_t>(data.size(), 4));
        const ULONG width = std::min<ULONG>(bytes, 4096), height = (bytes + width - 1) / width;
        const HANDLE h = Resource(type, width, height, D3DDDIPOOL_SYSTEMMEM, 1, 0);
        D3DDDIARG_LOCK lock = {};
        lock.hResource = h;
        lock.Flags = D3DDDILOCK_DISCARD;
        EXPECT_EQ(d->Call(kSlotLock, &lock), S_OK);
        if (lock.pSurfData) std::memcpy(lock.pSurfData, data.data(), data.size());
        const D3DDDIARG_UNLOCK unlock = {h, 0, 0};
        EXPECT_EQ(d->Call(kSlotUnlock, &unlock), S_OK);
        return h;
    }
    // Target `index` read back through a lock.
    Picture ReadBack(ULONG index) {
        Picture out;
        D3DDDIARG_LOCK lock = {};
        lock.hResource = targets_;
        lock.SubResourceIndex = index;
        lock.Flags = D3DDDILOCK_READONLY;
        EXPECT_EQ(d->Call(kSlotLock, &lock), S_OK);
        if (!lock.pSurfData) return out;
        const auto* bytes = static_cast<const uint8_t*>(lock.pSurfData);
        for (int y = 0; y < kHeight; ++y) std::memcpy(&out.luma[size_t(y) * kWidth], bytes + size_t(y) * lock.Pitch, kWidth);
        for (int y = 0; y < kHeight / 2; ++y)
            std::memcpy(&out.chroma[size_t(y) * kWidth], bytes + size_t(kHeight + y) * lock.Pitch, kWidth);
        const D3DDDIARG_UNLOCK unlock = {targets_, index, 0};
        EXPECT_EQ(d->Call(kSlotUnlock, &unlock), S_OK);
        return out;
    }

    // Decodes `f` through the device functions: render target, begin,
    // one execute with picture parameters, macroblocks and residuals, end.
    // Returns the residual blocks it sent per macroblock.
    std::vector<std::vector<std::vector<int>>> Decode(const Frame& f) {
        std::vector<uint8_t> pp(44);
        Put16(pp, 0, f.decoded);
        Put16(pp, 4, f.forward);
        Put16(pp, 6, f.backward);
        Put16(pp, 8, kAcross - 1);
        Put16(pp, 10, kDown - 1);
        pp[12] = pp[13] = 15;      // 16 x 16 macroblocks
        pp[14] = pp[15] = 7;       // 8 x 8 blocks
        pp[16] = 7;                // 8 bits a sample
        pp[17] = 3;                // frame picture
        pp[19] = f.intra;
        pp[20] = f.backward_prediction;
        pp[23] = 1;                // 4:2:0
        pp[28] = 1;                // 8-bit residual samples
        // Macroblock records (16 bytes in an intra picture, else 32) and
        // the residual blocks, 64 signed bytes each, in coded order.
        const size_t record = f.intra ? 16 : 32;
        std::vector<uint8_t> records(record * f.mbs.size()), residual;
        std::vector<std::vector<std::vector<int>>> sent;
        for (size_t i = 0; i < f.mbs.size(); ++i) {
            const Mb& mb = f.mbs[i];
            const size_t at = record * i;
            int type = 0x400;  // residual differences from the host
            type |= mb.intra ? 0x1 : 0;
            type |= mb.forward ? 0x2 : 0;
            type |= mb.backward ? 0x4 : 0;
            type |= mb.field_residual ? 0x20 : 0;
            if (!mb.intra) type |= (mb.field_motion ? 1 : 2) << 8;
            for (int v = 0; v < 4; ++v) type |= mb.select[v] << (12 + v);
            Put16(records, at, mb.address);
            Put16(records, at + 2, type);
            const size_t location = residual.size() / 4;
            Put16(records, at + 4, int(location & 0xFFFF));
            records.at(at + 6) = uint8_t(location >> 16);
            records.at(at + 7) = uint8_t(mb.skipped);
            Put16(records, at + 8, mb.coded << 6);
            for (int v = 0; v < 4 && record == 32; ++v) {
                Put16(records, at + 16 + 4 * v, mb.mv[v].x);
                Put16(records, at + 18 + 4 * v, mb.mv[v].y);
            }
            sent.emplace_back();
            for (int b = 0; b < 6; ++b) {
                if (!(mb.coded & (1 << (5 - b)))) continue;
                std::vector<int> block(64);
                for (int& s : block) {
                    s = int(rng_() % 256) - 128;
                    if (mb.intra) s /= 2;  // an image around mid grey
                    residual.push_back(uint8_t(int8_t(s)));
                }
                sent.back().push_back(block);
            }
        }
        if (residual.empty()) residual.assign(64, 0);
        const HANDLE params = Buffer(D3DDDIFMT_PICTUREPARAMSDATA, pp);
        const HANDLE mbs = Buffer(D3DDDIFMT_MACROBLOCKDATA, records);
        const HANDLE res = Buffer(D3DDDIFMT_RESIDUALDIFFERENCEDATA, residual);

        const D3DDDIARG_SETDECODERENDERTARGET set = {decode_, targets_, ULONG(f.decoded)};
        EXPECT_EQ(d->Call(kSlotSetDecodeRenderTarget, &set), S_OK);
        const D3DDDIARG_DECODEBEGINFRAME begin = {decode_, nullptr};
        EXPECT_EQ(d->Call(kSlotDecodeBeginFrame, &begin), S_OK);
        const DXVADDI_DECODEBUFFERDESC buffers[3] = {
            {params, D3DDDIFMT_PICTUREPARAMSDATA, 0, 0, 44, 0, 0, 0, 0, 0},
            {mbs, D3DDDIFMT_MACROBLOCKDATA, 0, 0, ULONG(records.size()), 0, ULONG(f.mbs.size()), 0, 0, 0},
            {res, D3DDDIFMT_RESIDUALDIFFERENCEDATA, 0, 0, ULONG(residual.size()), 0, 0, 0, 0, 0},
        };
        const D3DDDIARG_DECODEEXECUTE exec = {decode_, nullptr, 3, buffers};
        EXPECT_EQ(d->Call(kSlotDecodeExecute, &exec), S_OK);
        HANDLE complete = nullptr;
        const D3DDDIARG_DECODEENDFRAME end = {decode_, &complete};
        EXPECT_EQ(d->Call(kSlotDecodeEndFrame, &end), S_OK);
        // The runtime flushes before the application reads the picture.
        EXPECT_EQ(d->Call(kSlotFlush, nullptr), S_OK);
        const d3d9rt::CallbackCall render = d->CallsNamed("RenderCb").back();
        EXPECT_EQ(render.result, S_OK);
        EXPECT_TRUE(Complete(render.d));
        return sent;
    }

    // The reference picture of `f`, from the pictures decoded before.
    Picture Expected(const Frame& f, const std::vector<std::vector<std::vector<int>>>& sent) {
        Picture out;
        for (size_t i = 0; i < f.mbs.size(); ++i) {
            const Mb& mb = f.mbs[i];
            Picture* fwd = mb.forward ? &reference_[size_t(f.forward)] : nullptr;
            Picture* bwd = mb.backward ? &reference_[size_t(f.backward)] : nullptr;
            Reconstruct(mb, mb.address, true, sent[i], fwd, bwd, &out);
            // Skipped macroblocks: the same prediction, no residual
            // (in a P picture the test gives the one before a zero vector,
            // the skipped macroblock's prediction of §7.6.6).
            for (int k = 1; k <= mb.skipped; ++k) Reconstruct(mb, mb.address + k, false, {}, fwd, bwd, &out);
        }
        return out;
    }

    void CreateDecoder() {
        D3DDDIARG_CREATEDECODEDEVICE c = {};
        c.pGuid = &kMpeg2MoComp;
        c.VideoDesc.SampleWidth = kWidth;
        c.VideoDesc.SampleHeight = kHeight;
        c.VideoDesc.Format = D3DDDIFMT_NV12;
        ASSERT_EQ(d->Call(kSlotCreateDecodeDevice, &c), S_OK);
        decode_ = c.hDecode;
        targets_ = Resource(D3DDDIFMT_NV12, kWidth, kHeight, D3DDDIPOOL_VIDEOMEMORY, 3, 0);
    }

    // Decodes `f`, checks the target against the reference and keeps it as
    // the reference picture of its index.
    void DecodeAndCompare(const Frame& f) {
        const auto sent = Decode(f);
        reference_[size_t(f.decoded)] = Expected(f, sent);
        const Picture got = ReadBack(ULONG(f.decoded));
        EXPECT_EQ(plat::ChipVideoDecodeOf(chip)->FaultText(), "");
        const Picture& want = reference_[size_t(f.decoded)];
        for (int p = 0; p < 3; ++p) {
            int wrong = 0;
            for (int y = 0; y < PlaneHeight(p); ++y)
                for (int x = 0; x < PlaneWidth(p); ++x) {
                    Picture& g = const_cast<Picture&>(got);
                    Picture& w = const_cast<Picture&>(want);
                    if (g.At(p, x, y) != w.At(p, x, y) && ++wrong <= 5)
                        ADD_FAILURE() << "picture " << f.decoded << " plane " << p << " at (" << x << ", " << y
                                      << "): " << int{g.At(p, x, y)} << ", want " << int{w.At(p, x, y)};
                }
            EXPECT_EQ(wrong, 0) << "picture " << f.decoded << " plane " << p;
        }
    }

    ULONG serial_ = 0;
    std::mt19937 rng_{76};
    HANDLE decode_ = nullptr, targets_ = nullptr;
    Picture reference_[3];
};

TEST_F(DecodeFrames, IntraPredictedAndBidirectionalPictures) {
    ASSERT_NO_FATAL_FAILURE(CreateDecoder());

    // I: every macroblock intra, every block coded; some in field DCT.
    Frame i_frame{0};
    i_frame.intra = true;
    for (int a = 0; a < kAcross * kDown; ++a) {
        Mb mb{a};
        mb.intra = true;
        mb.coded = 0x3F;
        mb.field_residual = a % 3 == 1;
        i_frame.mbs.push_back(mb);
    }
    DecodeAndCompare(i_frame);
    EXPECT_EQ(plat::ChipVideoDecodeOf(chip)->Stats().macroblocks, 12u);

    // P from picture 0: frame motion with half samples in x, y and both,
    // field motion from either field, an intra macroblock, field DCT, and
    // skipped macroblocks behind zero-vector ones.
    auto frame_mb = [](int a, bool fwd, bool bwd, Vector f, Vector b, int coded, int skipped = 0) {
        Mb mb{a};
        mb.forward = fwd;
        mb.backward = bwd;
        mb.mv[0] = f;
        mb.mv[1] = b;
        mb.coded = coded;
        mb.skipped = skipped;
        return mb;
    };
    auto field_mb = [](int a, bool fwd, bool bwd, const Vector (&mv)[4], const int (&sel)[4], int coded) {
        Mb mb{a};
        mb.forward = fwd;
        mb.backward = bwd;
        mb.field_motion = true;
        for (int i = 0; i < 4; ++i) {
            mb.mv[i] = mv[i];
            mb.select[i] = sel[i];
        }
        mb.coded = coded;
        return mb;
    };
    Mb intra{3};
    intra.intra = true;
    intra.coded = 0x3F;
    Frame p_frame{1, 0};
    p_frame.mbs = {
        frame_mb(0, true, false, {3, 1}, {}, 0x21),
        frame_mb(1, true, false, {0, 0}, {}, 0, 1),  // macroblock 2 skipped
        intra,
        field_mb(4, true, false, {{2, -1}, {}, {1, 3}, {}}, {1, 0, 0, 0}, 0x3C),
        frame_mb(5, true, false, {-7, -5}, {}, 0x0F),
        frame_mb(6, true, false, {8, 6}, {}, 0x30),
        field_mb(7, true, false, {{-2, 0}, {}, {-1, -2}, {}}, {0, 0, 1, 0}, 0),
        frame_mb(8, true, false, {0, 0}, {}, 0x01, 3),  // 9 to 11 skipped
    };
    p_frame.mbs[3].field_residual = true;
    DecodeAndCompare(p_frame);

    // B from pictures 0 and 1: backward, averaged (frame and field motion,
    // four field vectors), skipped macroblocks repeating a bidirectional
    // one, intra.
    Frame b_frame{2, 0, 1};
    b_frame.backward_prediction = true;
    b_frame.mbs = {
        frame_mb(0, false, true, {}, {1, 0}, 0),
        frame_mb(1, true, true, {-3, 2}, {5, 1}, 0x11, 1),  // macroblock 2 skipped
        intra,
        field_mb(4, true, true, {{0, 1}, {2, -2}, {1, 0}, {0, 2}}, {0, 1, 1, 0}, 0x3F),
        field_mb(5, true, false, {{-3, 1}, {}, {4, -1}, {}}, {1, 0, 0, 0}, 0x02),
        frame_mb(6, false, true, {}, {-1, -1}, 0x3F),
        frame_mb(7, true, true, {0, 0}, {-2, 3}, 0),
        frame_mb(8, true, false, {2, 0}, {}, 0, 2),  // 9 and 10 skipped
        frame_mb(11, false, true, {}, {0, -3}, 0x20),
    };
    DecodeAndCompare(b_frame);
    EXPECT_EQ(plat::ChipVideoDecodeOf(chip)->Stats().macroblocks, 36u);
}

}  // namespace
