#include "miniport/tv/tv_window.h"

#include "miniport/core/adapter_context.h"
#include "miniport/core/bios_regs.h"
#include "miniport/core/chip_ops.h"
#include "miniport/core/hw_state.h"
#include "miniport/bios/tv_encoder_io.h"
#include "miniport/tv/tv_devices.h"
#include "miniport/tv/tv_position.h"
#include "nivra/chip_ids.h"

namespace {

struct Row {
    uint16_t min, def, max;
};
constexpr uint32_t kLevels = 7;
using Table = Row[kLevels];

constexpr Table kHA = {{208, 248, 255}, {192, 230, 255}, {180, 208, 240}, {163, 192, 224},
                       {154, 177, 192}, {128, 143, 160}, {128, 143, 160}};
constexpr Table kVA = {{37, 42, 47}, {32, 37, 42}, {27, 32, 37}, {24, 29, 34}, {23, 28, 33}, {15, 17, 19}, {24, 29, 34}};
constexpr Table kHB = {{224, 250, 255}, {218, 239, 255}, {208, 224, 255}, {184, 212, 250},
                       {160, 180, 208}, {138, 152, 166}, {138, 152, 166}};
constexpr Table kVB = {{62, 67, 72}, {56, 61, 66}, {52, 57, 62}, {50, 55, 60}, {48, 53, 58}, {39, 44, 49}, {39, 44, 49}};
constexpr Table kHC = {{244, 255, 255}, {240, 255, 255}, {240, 255, 255}, {232, 255, 255},
                       {204, 230, 248}, {192, 207, 224}, {192, 207, 224}};
constexpr Table kVC = {{45, 50, 55}, {35, 40, 45}, {27, 32, 37}, {23, 28, 33}, {21, 26, 31}, {6, 8, 10}, {21, 26, 31}};
constexpr Table kVD = {{45, 50, 51}, {35, 40, 40}, {26, 32, 36}, {19, 28, 29}, {22, 26, 31}, {6, 8, 8}, {22, 26, 31}};
constexpr Table kVE = {{45, 50, 50}, {35, 40, 39}, {26, 32, 35}, {19, 28, 28}, {22, 26, 30}, {5, 6, 7}, {22, 26, 30}};
constexpr Table kVF = {{64, 66, 80}, {59, 64, 80}, {42, 47, 54}, {33, 41, 47}, {29, 39, 47}, {24, 36, 47}, {22, 34, 47}};
constexpr Table kVG = {{54, 58, 70}, {51, 56, 67}, {33, 44, 52}, {33, 38, 47}, {30, 38, 44}, {27, 37, 41}, {21, 32, 36}};
constexpr Table kVH = {{34, 35, 39}, {31, 34, 39}, {27, 31, 32}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};

constexpr uint8_t kSeqVPosition = 0x89, kSeqHPosition = 0x8A;
constexpr uint8_t kSeqLevelValid = 0x70, kSeqLevel = 0x7D, kSeqPositionExtra = 0x7E;
constexpr uint8_t kSeqNtsc800 = 0x94, kSeqHPositionHigh = 0xAB;
constexpr uint32_t kDefaultLevel = 5;
constexpr uint32_t kModel11 = nivra::kChipKindS300;

constexpr uint32_t Size(uint32_t w, uint32_t h) { return w << 16 | h; }

// A table row at a level; levels beyond the table take its last row.
Row At(const Table& t, uint32_t level) { return t[level < kLevels ? level : kLevels - 1]; }

// One row of the integrated-encoder table: the mode, then the horizontal
// and vertical windows for models other than 11 and for model 11; a null
// table takes the fixed row, else the table at its level.
struct ModeRow {
    uint32_t size;  // 0: any other mode
    Row h, v, h11, v11;
    const Table* v_table;    // by the hardware level L
    const Table* v11_table;  // by the vertical contraction level (V-G, V-H, V-F) or L
    const Table* h11_table;  // by h (H-C)
    bool v11_by_level;       // v11_table takes the vertical contraction level
};

constexpr Row kNoRow = {0, 0, 0};
constexpr ModeRow kGroupN[] = {
    {Size(720, 480), {106, 128, 144}, {16, 32, 36}, {106, 128, 144}, {16, 32, 36}, nullptr, nullptr, nullptr, false},
    {Size(800, 600), {143, 170, 197}, {21, 32, 48}, {143, 186, 218}, kNoRow, nullptr, &kVG, nullptr, true},
    {Size(1024, 768), {181, 201, 223}, {30, 31, 42}, {181, 233, 251}, kNoRow, nullptr, &kVH, nullptr, true},
    {Size(928, 704), {224, 248, 255}, {30, 40, 42}, {224, 248, 255}, {30, 40, 42}, nullptr, nullptr, nullptr, false},
    {0, {154, 177, 187}, kNoRow, {154, 184, 255}, kNoRow, &kVA, &kVA, nullptr, false},
};
constexpr ModeRow kGroupP[] = {
    {Size(720, 540), {192, 223, 235}, {16, 24, 24}, {192, 223, 231}, {20, 22, 23}, nullptr, nullptr, nullptr, false},
    {Size(800, 600), {192, 207, 224}, kNoRow, kNoRow, kNoRow, &kVD, &kVE, &kHC, false},
    {Size(1024, 768), {224, 246, 255}, {22, 34, 42}, {256, 262, 314}, kNoRow, nullptr, &kVF, nullptr, true},
    {Size(928, 704), {224, 253, 255}, {22, 45, 47}, {224, 253, 255}, {22, 45, 47}, nullptr, nullptr, nullptr, false},
    {0, {138, 152, 166}, kNoRow, {139, 157, 204}, kNoRow, &kVB, &kVB, nullptr, false},
};

void SetAxis(TvWindow& w, const Row& h, const Row& v) {
    w.h_min = h.min, w.h_default = h.def, w.h_max = h.max;
    w.v_min = v.min, w.v_default = v.def, w.v_max = v.max;
}

bool PalGroup(uint32_t standard) { return standard == 2 || standard == 3; }

void ClampToWindow(TvWindow& w) {
    if (w.h_position < w.h_min || w.h_position > w.h_max) w.h_position = w.h_default;
    if (w.v_position < w.v_min || w.v_position > w.v_max) w.v_position = w.v_default;
}

}  // namespace

uint32_t TvSetWindowForModeIntegrated(AdapterContext* ctx) {
    HwState* hw = ctx->hw;
    TvHwState& tv = hw->tv;
    TvWindow& w = tv.window[kTvPathTv];
    w.h_direction = w.v_direction = 0;
    const uint32_t level = (BiosReadSeq(hw, kSeqLevelValid) & 0x02) ? (BiosReadSeq(hw, kSeqLevel) & 0x07) : kDefaultLevel;
    const bool model11 = TvChipModel(ctx) == kModel11;
    const uint32_t h = w.force_level ? kDefaultLevel : w.h_level;
    const ModeRow* rows = PalGroup(tv.standard) ? kGroupP : kGroupN;
    const ModeRow* row = rows;
    while (row->size != 0 && row->size != tv.mode_size) ++row;
    Row hr = model11 ? row->h11 : row->h;
    if (model11 && row->h11_table) hr = At(*row->h11_table, h);
    Row vr = model11 ? row->v11 : row->v;
    const Table* vt = model11 ? row->v11_table : row->v_table;
    if (vt) vr = At(*vt, model11 && row->v11_by_level ? w.v_level : level);
    SetAxis(w, hr, vr);
    return w.v_max;
}

uint32_t TvSetWindowForModeFurther(AdapterContext* ctx) {
    TvHwState& tv = ctx->hw->tv;
    TvWindow& w = tv.window[kTvPathTv];
    w.h_direction = w.v_direction = 0;
    if (!PalGroup(tv.standard)) {
        SetAxis(w, At(kHA, w.h_level), At(kVA, w.v_level));
    } else if (tv.mode_size == Size(800, 600)) {
        SetAxis(w, At(kHC, w.h_level), At(kVC, w.v_level));
    } else {
        SetAxis(w, At(kHB, w.h_level), At(kVB, w.v_level));
    }
    return w.v_max;
}

void TvWritePosition(AdapterContext* ctx) {
    HwState* hw = ctx->hw;
    const TvHwState& tv = hw->tv;
    const TvWindow& w = tv.window[kTvPathTv];
    BiosWriteSeq(hw, kSeqHPosition, static_cast<uint8_t>(w.h_position));
    BiosWriteSeq(hw, kSeqVPosition, static_cast<uint8_t>(w.v_position));
    if (TvChipModel(ctx) != kModel11) return;
    BiosModifySeq(hw, kSeqHPositionHigh, 0x40, (w.h_position & 0x100) ? 0x40 : 0);
    const bool ntsc = tv.standard == 0 || tv.standard == 1;
    uint8_t e = 0;
    if (tv.standard == 2 && tv.mode_size == Size(1024, 768)) e = 63;
    if (ntsc && tv.mode_size == Size(1024, 768)) e = 47;
    if (ntsc && tv.mode_size == Size(800, 600)) e = 31;
    if (e) BiosWriteSeq(hw, kSeqPositionExtra, e);
    BiosModifySeq(hw, kSeqNtsc800, 0x10, ntsc && tv.mode_size == Size(800, 600) ? 0x10 : 0);
}

void TvWritePositionBiosEncoder(AdapterContext* ctx) {
    HwState* hw = ctx->hw;
    const TvHwState& tv = hw->tv;
    const TvWindow& w = tv.window[kTvPathTv];
    if ((tv.mode_size >> 16) == 720) return;
    TvWritePosition(ctx);
    if (w.v_level != kDefaultLevel) return;
    // The first position of each run and the value it takes; each further
    // position two less.
    uint32_t first = 0, top = 0;
    if (tv.standard == 0 || tv.standard == 1) {
        first = 15, top = 15;
    } else if (tv.standard == 2 && tv.mode_size == Size(800, 600) && !tv.flicker_status) {
        first = 6, top = 11;
    } else {
        return;
    }
    const uint32_t v = w.v_position;
    const uint8_t e = v >= first && v < first + 5 ? static_cast<uint8_t>(top - 2 * (v - first)) : 0;
    BiosWriteSeq(hw, kSeqPositionExtra, e);
}

uint32_t TvReadPosition(AdapterContext* ctx) {
    HwState* hw = ctx->hw;
    TvWindow& w = hw->tv.window[kTvPathTv];
    w.h_position = BiosReadSeq(hw, kSeqHPosition);
    w.v_position = BiosReadSeq(hw, kSeqVPosition);
    return w.h_position << 8 | w.v_position;
}

void TvUpdateWindowLimits(AdapterContext* ctx, uint32_t path) {
    HwState* hw = ctx->hw;
    TvHwState& tv = hw->tv;
    if (path > kTvPathHdtv || !(hw->display.active_devices & (kDevTv | kDevHdtv))) return;
    TvWindow& w = tv.window[path];
    if (path == kTvPathTv) {
        ctx->chip_ops.tv_set_window_for_mode(ctx);
    } else {
        ctx->chip_ops.hdtv_set_window_for_mode(ctx);
    }
    if (tv.shrunk[path]) {
        uint32_t d = w.h_max - w.h_default < w.h_default - w.h_min ? w.h_max - w.h_default : w.h_default - w.h_min;
        w.h_max = w.h_default + d, w.h_min = w.h_default - d;
        d = w.v_max - w.v_default < w.v_default - w.v_min ? w.v_max - w.v_default : w.v_default - w.v_min;
        w.v_max = w.v_default + d, w.v_min = w.v_default - d;
    }
    ClampToWindow(w);
}

uint32_t TvSetPositionFromRequest(AdapterContext* ctx, int32_t m, int32_t o, uint32_t path) {
    HwState* hw = ctx->hw;
    TvHwState& tv = hw->tv;
    if (path > kTvPathHdtv) return 0;
    if (ctx->chip_features.tv_window_tables) TvUpdateWindowLimits(ctx, path);
    TvWindow& w = tv.window[path];
    const int64_t range_h = static_cast<int64_t>(w.h_max) - w.h_min;
    const int64_t range_v = static_cast<int64_t>(w.v_max) - w.v_min;
    const int64_t b = tv.shrunk[path] ? tv.shrink_h[path] : 0;
    const int64_t c = tv.shrunk[path] ? tv.shrink_v[path] : 0;
    if (m > range_h + 2 * b || o > range_v + 2 * c) return 0;
    int64_t t = m - b, u = o - c;
    t = t < 0 ? 0 : (t > range_h ? range_h : t);
    u = u < 0 ? 0 : (u > range_v ? range_v : u);
    w.h_position = static_cast<uint32_t>(w.h_direction ? w.h_max - t : w.h_min + t);
    w.v_position = static_cast<uint32_t>(w.v_direction ? w.v_min + u : w.v_max - u);
    TvStorePosition(ctx, path);
    return 1;
}

namespace {

TvWindow& EncoderBusDirections(AdapterContext* ctx, uint32_t path) {
    TvHwState& tv = ctx->hw->tv;
    TvWindow& w = tv.window[path];
    w.h_direction = tv.encoder_type == 14 || tv.encoder_type == 15 ? 1 : 0;
    w.v_direction = tv.encoder_type != kTvEncoderIntegrated ? 1 : 0;
    return w;
}

}  // namespace

uint32_t TvSetWindowForModeEncoderBus(AdapterContext* ctx) { return EncoderBusDirections(ctx, kTvPathTv).v_max; }

void HdtvSetWindowForModeEncoderBus(AdapterContext* ctx) { EncoderBusDirections(ctx, kTvPathHdtv); }

namespace {

// One axis of the encoder's position registers.
bool WriteAxis(HwState* hw, uint8_t type, const TvEncoderPositionRegs& r, uint32_t position) {
    if (type == kTvEncoderIntegrated) {
        uint32_t old = 0;
        return TvEncoderGet(hw, type, r.low, &old) &&
               TvEncoderPut(hw, type, r.low, (old & ~r.block_mask) | (position & r.block_mask));
    }
    uint32_t high = 0;
    return TvEncoderPut(hw, type, r.low, position & 0xFF) && TvEncoderGet(hw, type, r.high, &high) &&
           TvEncoderPut(hw, type, r.high, (high & ~r.high_mask) | (((position >> 8) << r.high_shift) & r.high_mask));
}

uint32_t ReadAxis(HwState* hw, uint8_t type, const TvEncoderPositionRegs& r) {
    uint32_t low = 0, high = 0;
    TvEncoderGet(hw, type, r.low, &low);
    if (type == kTvEncoderIntegrated) return low & r.block_mask;
    TvEncoderGet(hw, type, r.high, &high);
    return ((high & r.high_mask) >> r.high_shift) << 8 | (low & 0xFF);
}

}  // namespace

namespace {

void WritePositionEncoder(AdapterContext* ctx, uint32_t path) {
    HwState* hw = ctx->hw;
    const TvHwState& tv = hw->tv;
    const TvEncoderLayout& layout = TvEncoderLayoutFor(tv.encoder_type);
    const TvWindow& w = tv.window[path];
    if (WriteAxis(hw, tv.encoder_type, layout.h_position, w.h_position)) {
        WriteAxis(hw, tv.encoder_type, layout.v_position, w.v_position);
    }
}

uint32_t ReadPositionEncoder(AdapterContext* ctx, uint32_t path) {
    HwState* hw = ctx->hw;
    TvHwState& tv = hw->tv;
    const TvEncoderLayout& layout = TvEncoderLayoutFor(tv.encoder_type);
    TvWindow& w = tv.window[path];
    w.h_position = ReadAxis(hw, tv.encoder_type, layout.h_position);
    w.v_position = ReadAxis(hw, tv.encoder_type, layout.v_position);
    return (w.h_position - w.h_min) << 8 | (w.v_position - w.v_min);
}

}  // namespace

void TvSetUpEncoderWindow(AdapterContext* ctx) {
    TvHwState& tv = ctx->hw->tv;
    const TvEncoderLayout& layout = TvEncoderLayoutFor(tv.encoder_type);
    ReadPositionEncoder(ctx, kTvPathTv);
    TvWindow& w = tv.window[kTvPathTv];
    auto axis = [](const TvEncoderPositionRegs& r, uint32_t p) {
        const uint32_t below = p < r.margin_below ? 0 : p - r.margin_below;
        return Row{static_cast<uint16_t>(below), static_cast<uint16_t>(p),
                   static_cast<uint16_t>(p < r.margin_below ? r.margin_below + r.margin_above : p + r.margin_above)};
    };
    SetAxis(w, axis(layout.h_position, w.h_position), axis(layout.v_position, w.v_position));
    TvWindow& hdtv = tv.window[kTvPathHdtv];
    SetAxis(hdtv, axis(layout.h_position, w.h_position), axis(layout.v_position, w.v_position));
    hdtv.h_position = w.h_position, hdtv.v_position = w.v_position;
}

void TvWritePositionEncoder(AdapterContext* ctx) { WritePositionEncoder(ctx, kTvPathTv); }
uint32_t TvReadPositionEncoder(AdapterContext* ctx) { return ReadPositionEncoder(ctx, kTvPathTv); }
void HdtvWritePositionEncoder(AdapterContext* ctx) { WritePositionEncoder(ctx, kTvPathHdtv); }
uint32_t HdtvReadPositionEncoder(AdapterContext* ctx) { return ReadPositionEncoder(ctx, kTvPathHdtv); }

namespace {

constexpr uint8_t kSeqHdtvVPosition = 0xA0, kSeqHdtvHPosition = 0x5D, kSeqIgaBank = 0x2A;
constexpr uint32_t kModel9 = nivra::kChipKindS100;
constexpr uint8_t kRevisionWide720p = 2;

// The HDTV window of one mode code: model 9's row and the other models'
// (with their direction flag).
struct HdtvRow {
    uint32_t code;
    Row model9;
    Row other;
    uint32_t other_direction;
};
constexpr HdtvRow kHdtvRows[] = {
    {0, {137, 231, 246}, {0, 7, 15}, 1},
    {16, {207, 233, 255}, {224, 231, 255}, 0},
    {32, {0, 41, 65}, {0, 7, 15}, 1},
    {48, {96, 119, 132}, {2, 7, 15}, 1},
    {64, {112, 136, 160}, {128, 136, 159}, 0},
};

// Codes 16 and 64, and every code on model 9, keep the horizontal position
// in 0x8A; the others in 0x5D.
bool HdtvInSeq8A(AdapterContext* ctx) {
    const uint32_t code = ctx->hw->tv.hdtv_code;
    return TvChipModel(ctx) == kModel9 || code == 16 || code == 64;
}

// 0x5D's copy of the second display controller serves HDTV when that
// controller drives it and the first does not.
bool HdtvOnIga2(const HwState* hw) {
    return (hw->display.iga_output[1].devices & kDevHdtv) && !(hw->display.iga_output[0].devices & kDevHdtv);
}

}  // namespace

void HdtvSetWindowForModeIntegrated(AdapterContext* ctx) {
    HwState* hw = ctx->hw;
    TvWindow& w = hw->tv.window[kTvPathHdtv];
    const bool model9 = TvChipModel(ctx) == kModel9;
    for (const HdtvRow& r : kHdtvRows) {
        if (r.code != hw->tv.hdtv_code) continue;
        Row h = model9 ? r.model9 : r.other;
        if (model9 && r.code == 32 && TvBiosRevision(hw) == kRevisionWide720p) h = {153, 204, 255};
        w.h_direction = model9 ? 0 : r.other_direction;
        w.v_direction = 0;
        SetAxis(w, h, kNoRow);
        ClampToWindow(w);
        return;
    }
}

void HdtvWritePositionIntegrated(AdapterContext* ctx) {
    HwState* hw = ctx->hw;
    const uint32_t h = hw->tv.window[kTvPathHdtv].h_position;
    if (HdtvInSeq8A(ctx)) return BiosWriteSeq(hw, kSeqHPosition, static_cast<uint8_t>(h));
    if (!HdtvOnIga2(hw)) return BiosModifySeq(hw, kSeqHdtvHPosition, 0x0F, static_cast<uint8_t>(h & 0x0F));
    const uint8_t bank = BiosReadSeq(hw, kSeqIgaBank);
    BiosWriteSeq(hw, kSeqIgaBank, bank | 1);
    BiosModifySeq(hw, kSeqHdtvHPosition, 0xF0, static_cast<uint8_t>((h & 0x0F) << 4));
    BiosWriteSeq(hw, kSeqIgaBank, bank);
}

uint32_t HdtvReadPositionIntegrated(AdapterContext* ctx) {
    HwState* hw = ctx->hw;
    TvWindow& w = hw->tv.window[kTvPathHdtv];
    if (HdtvInSeq8A(ctx)) {
        w.h_position = BiosReadSeq(hw, kSeqHPosition);
    } else if (!HdtvOnIga2(hw)) {
        w.h_position = BiosReadSeq(hw, kSeqHdtvHPosition) & 0x0F;
    } else {
        const uint8_t bank = BiosReadSeq(hw, kSeqIgaBank);
        BiosWriteSeq(hw, kSeqIgaBank, bank | 1);
        w.h_position = BiosReadSeq(hw, kSeqHdtvHPosition) >> 4;
        BiosWriteSeq(hw, kSeqIgaBank, bank);
    }
    w.v_position = BiosReadSeq(hw, kSeqHdtvVPosition) & 0x3F;
    return w.h_position << 8 | w.v_position;
}
