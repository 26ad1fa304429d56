/*
 * Turns a macroblock's luma vectors and pattern code into register pairs and masks. The two public
 * encoders share one routine, which derives chroma vectors, packs each vector into a word, appends
 * the pairs to the caller's list and returns the block mask. It also records in the neighbour
 * record which blocks lack a vector. The mask builders read that record, so its patterns, intra
 * flag and no-chroma flag must be filled before they run. Nothing is kept between calls outside
 * the records and lists the caller passes.
 */
#include "layer/video/video_vc1.h"

#include <algorithm>

#include "layer/video/video_codegen_words.h"

namespace {

// Indexed by v & 3: only a fraction of three quarters adds one before the halving, so 5 becomes 2
// and 7 becomes 4.
constexpr int kRound[4] = {0, 0, 0, 1};
// Indexed by v & 15, on top of 8 for each whole 16: 20 gives 8 + 4 = 12.
constexpr int kField[16] = {0, 0, 1, 2, 4, 4, 5, 6, 2, 2, 3, 8, 6, 6, 7, 12};

// Vector components are kept inside what their word fields can carry.
constexpr int kMaxX = (1 << 13) - 1, kMinX = -(1 << 13);
constexpr int kMaxY = (1 << 11) - 1, kMinY = -(1 << 11);

// Even values pass unchanged; with rounding on, 5 becomes 4 and -5 becomes -4.
int RoundTowardZero(int c, bool rounding) {
    if (rounding && (c & 1)) c += c > 0 ? -1 : 1;
    return c;
}

Vc1Mv PullBack(Vc1Mv c, const Vc1Bounds& b) {
    return {Vc1ChromaPullBack(c.x, static_cast<int>(b.column), static_cast<int>(b.mb_width)),
            Vc1ChromaPullBack(c.y, static_cast<int>(b.row), static_cast<int>(b.mb_height))};
}

// Maps a position in the 4x4 grid to its 8x8 block and the bit inside it: row 1, column 2 is block
// 1, bit 2.
bool Coded(const Vc1MbNeighbourInfo& n, int r, int c) {
    const int block = (r / 2) * 2 + c / 2, sub = (r % 2) * 2 + c % 2;
    return (n.luma_pattern[block] >> sub) & 1;
}
bool ChromaCoded(const Vc1MbNeighbourInfo& n, int k, int r, int c) { return (n.chroma_pattern[k] >> (r * 2 + c)) & 1; }

}  // namespace

// Out-of-range components are clamped rather than wrapped, so they can't spill into neighbouring
// fields. {4, -4} in slot 1 with a previous word of 0 gives 0x1FFC0004.
ULONG Vc1MvWord(Vc1Mv v, ULONG slot, ULONG previous_word) {
    const int x = std::clamp(v.x, kMinX, kMaxX), y = std::clamp(v.y, kMinY, kMaxY);
    return (static_cast<ULONG>(x) & 0x3FFF) | (previous_word & 0xC000) | (static_cast<ULONG>(y) & 0xFFF) << 16 |
           (slot & 0xF) << 28;
}

// Restores the signs of the two fields, so a horizontal field of 0x3FFF reads as -1; the slot and
// bits 14-15 are dropped.
Vc1Mv Vc1MvOfWord(ULONG word) {
    const int x = static_cast<int>(word & 0x3FFF), y = static_cast<int>((word >> 16) & 0xFFF);
    return {x >= (1 << 13) ? x - (1 << 14) : x, y >= (1 << 11) ? y - (1 << 12) : y};
}

int Vc1ChromaComponent(int v, bool rounding) { return RoundTowardZero((v + kRound[v & 3]) >> 1, rounding); }

int Vc1ChromaComponentField(int v, bool rounding) { return RoundTowardZero((v >> 4) * 8 + kField[v & 15], rounding); }

// Works on the whole-sample position, 8 samples to a macroblock, and moves the vector by whole
// samples so its fraction stays. At position 0, -40 lies at -10 and comes back as -32, which is
// -8.
int Vc1ChromaPullBack(int c, int position, int extent) {
    const int p = position * 8 + (c >> 2);
    if (p < -8) return c + (-p - 8) * 4;
    if (p > extent * 8) return c - (p - extent * 8) * 4;
    return c;
}

Vc1Mv Vc1ChromaMv(Vc1Mv l, bool rounding, const Vc1Bounds& b) {
    return PullBack({Vc1ChromaComponent(l.x, rounding), Vc1ChromaComponent(l.y, rounding)}, b);
}

Vc1Mv Vc1ChromaMvField(Vc1Mv l, bool rounding, const Vc1Bounds& b) {
    return PullBack({Vc1ChromaComponent(l.x, rounding), Vc1ChromaComponentField(l.y, rounding)}, b);
}

Vc1Mv Vc1ChromaMvFieldB(Vc1Mv l, bool rounding, bool field, const Vc1Bounds& b) {
    return field ? Vc1ChromaMvField(l, rounding, b) : Vc1ChromaMv(l, rounding, b);
}

Vc1Mv Vc1ChromaMvFieldPair(Vc1Mv l, bool rounding, ULONG select, bool second_field, ULONG column, ULONG row,
                           ULONG width_bound, ULONG height_bound) {
    int cx = Vc1ChromaComponent(l.x, rounding);
    // Select 0 adds 2 to the vertical component, select 1 adds nothing; this comes before the
    // range checks so that they see the moved vector.
    int cy = Vc1ChromaComponent(l.y, rounding) + 2 - 2 * static_cast<int>(select & 1);
    int r = static_cast<int>(row);
    // Vector and row are doubled together so the check below compares them in one scale; the
    // vector is halved again at the end, after any correction.
    if (second_field) {
        cy *= 2;
        r *= 2;
    }
    const int px = static_cast<int>(column) * 8 + (cx >> 2), wide = static_cast<int>(width_bound / 2);
    if (px < -8) cx += (-px - 8) * 4;
    else if (px > wide) cx -= (px - wide) * 4;
    const int py = r * 4 + (cy >> 3);
    // The second-field form allows one more unit at each end than the other form.
    const int low = second_field ? -9 : -8;
    const int high = static_cast<int>(height_bound / 4) + (second_field ? 1 : 0);
    if (py < low) cy += (low - py) * 8;
    else if (py > high) cy -= (py - high) * 8;
    if (second_field) cy >>= 1;
    return {cx, cy};
}

Vc1Mv Vc1LumaPullBack(Vc1Mv v, const Vc1Bounds& b) {
    const int x0 = static_cast<int>(b.column) * 16, y0 = static_cast<int>(b.row) * 16;
    const int x = x0 + (v.x >> 2), y = y0 + (v.y >> 2);
    const int nx = std::clamp(x, -16, static_cast<int>(b.mb_width) * 16);
    const int ny = std::clamp(y, -16, static_cast<int>(b.mb_height) * 16);
    if (nx == x && ny == y) return v;
    // The clamped distance is a multiple of four, so its low two bits are free for the old
    // fraction. At column 0, -70 lies at -18, is clamped to -16 and becomes -64 | 2 = -62.
    return {(nx - x0) * 4 | (v.x & 3), (ny - y0) * 4 | (v.y & 3)};
}

bool Vc1PredictFourVectors(const Vc1Mv vectors[4], ULONG present, Vc1Mv* out) {
    int xs[4], ys[4], n = 0;
    for (int i = 0; i < 4; ++i) {
        // Packs the present vectors to the front, so the count alone picks the formula below.
        if (!(present & (1u << i))) continue;
        xs[n] = vectors[i].x;
        ys[n] = vectors[i].y;
        ++n;
    }
    // The output is left untouched here, so the caller must test the result before using it.
    if (n < 2) return false;
    auto pick = [n](const int* c) {
        if (n == 2) return (c[0] + c[1]) / 2;
        int sum = 0, lo = c[0], hi = c[0];
        for (int i = 0; i < n; ++i) {
            sum += c[i];
            lo = std::min(lo, c[i]);
            hi = std::max(hi, c[i]);
        }
        // Dropping the smallest and largest leaves the median of three, or the middle two of four
        // to average: 1, 3, 8, 20 gives 11 / 2 = 5. Division truncates toward zero. Each component
        // is picked on its own, so the result may equal none of the inputs.
        return n == 3 ? sum - lo - hi : (sum - lo - hi) / 2;
    };
    *out = {pick(xs), pick(ys)};
    return true;
}

namespace {

// The common encoder of both picture kinds: `field` chooses the field
// chroma rule for the vertical component.
ULONG Encode(const Vc1Record& mb, Vc1MbNeighbourInfo* n, const Vc1PictureInfo& p, ULONG* header, bool pull_back,
             bool field, ULONG extra_flags, Vc1PairList* list) {
    const Vc1Bounds b{n->column, n->row, p.mb_width, p.mb_height};
    const bool rounding = p.rounding != 0;
    // Chroma is derived from the luma vector as received, not from the pulled-back one, and has
    // its own pull-back.
    auto chroma = [&](Vc1Mv l) { return field ? Vc1ChromaMvField(l, rounding, b) : Vc1ChromaMv(l, rounding, b); };
    auto luma = [&](Vc1Mv v) { return pull_back ? Vc1LumaPullBack(v, b) : v; };
    ULONG flags = ((p.flags & kVc1PictureLoopFilter) ? kVc1FlagLoopFilter : 0) | extra_flags;
    // Bits 6-11 of the pattern become the block mask: luma block 0 in bit 5 down to block 3 in bit
    // 2, chroma in bits 1 and 0.
    ULONG mask = (mb.pattern >> 6) & 0x3F;
    for (ULONG& f : n->no_vector) f = 0;
    n->no_chroma = n->no_chroma_copy = 0;
    if (mb.type & kVc1TypeFourVectors) {
        *header |= (kVdecMbForward | kVdecMbFourVectors);
        flags |= kVc1FlagFourVectors;
        ULONG present = 0, previous = 0;
        for (ULONG i = 0; i < 4; ++i) {
            // Bit 15 - i set means block i carries no vector. Its mask bit is then forced on:
            // pattern 0x8000 marks block 0, sets flag bit 4 and adds 0x20 to the mask.
            if (mb.pattern & (1u << (15 - i))) {
                n->no_vector[i] = 1;
                flags |= Vc1FlagNoVector(i);
                mask |= 1u << (5 - i);
                continue;
            }
            previous = Vc1MvWord(luma(mb.vectors[i]), p.forward_slot, previous);
            list->Add(kVc1RegForward[i], previous);
            present |= 1u << i;
        }
        Vc1Mv predicted{};
        if (Vc1PredictFourVectors(mb.vectors, present, &predicted)) {
            // At least two vectors were written by now, so the top bits of the last word hold the
            // forward slot.
            list->Add(kVc1RegChromaForward, Vc1MvWord(chroma(predicted), previous >> 28, previous));
        } else {
            // Without a predicted chroma vector no chroma pair is sent, and both chroma blocks are
            // forced into the mask.
            flags |= kVc1FlagNoChroma;
            n->no_chroma = n->no_chroma_copy = 1;
            mask |= 0x3;
        }
    } else {
        const bool fwd = mb.type & kVc1TypeForward, bwd = mb.type & kVc1TypeBackward;
        if (fwd) {
            *header |= kVdecMbForward;
            const ULONG w = Vc1MvWord(luma(mb.vectors[0]), p.forward_slot, 0);
            list->Add(kVc1RegForward[0], w);
            list->Add(kVc1RegChromaForward, Vc1MvWord(chroma(mb.vectors[0]), p.forward_slot, w));
        }
        if (bwd) {
            *header |= kVdecMbBackward;
            // With both directions the backward vector is the third entry; a macroblock with only
            // backward motion has it in the first.
            const Vc1Mv v = fwd ? mb.vectors[2] : mb.vectors[0];
            const ULONG w = Vc1MvWord(luma(v), p.backward_slot, 0);
            list->Add(kVc1RegBackward[0], w);
            list->Add(kVc1RegChromaBackward, Vc1MvWord(chroma(v), p.backward_slot, w));
        }
    }
    // Added last because the loop above is still collecting no-vector bits; this pair is sent even
    // when no vector is.
    list->Add(kVdecRegFlags, flags);
    return mask;
}

}  // namespace

ULONG Vc1EncodeProgressiveMvs(const Vc1Record& mb, Vc1MbNeighbourInfo* n, const Vc1PictureInfo& p, ULONG* header,
                              bool skip_pull_back, Vc1PairList* list) {
    return Encode(mb, n, p, header, !skip_pull_back, false, 0, list);
}

ULONG Vc1EncodeInterlacedMvs(const Vc1Record& mb, Vc1MbNeighbourInfo* n, const Vc1PictureInfo& p, ULONG* header,
                             ULONG field_flags, Vc1PairList* list) {
    // The value 1 in type bits 8-9 selects field motion, which brings in the field chroma rule
    // even when the picture isn't a field picture.
    const bool field_motion = ((mb.type >> 8) & 3) == 1;
    ULONG extra = (field_flags & 7) << 14 | ((mb.type & kVc1TypeBit5) ? kVc1FlagTypeBit5 : 0);
    if (field_motion || p.structure == 3) extra |= 1u << 17;
    // Luma vectors are never pulled back on this path; the chroma pull-back still applies.
    return Encode(mb, n, p, header, false, p.field_picture || field_motion, extra, list);
}

void Vc1SetPatterns(Vc1MbNeighbourInfo* n, ULONG code) {
    // A coded block marks all four of its sub-blocks: code 0x800 sets only luma block 0, to 0xF,
    // and code 0x40 only the second chroma plane.
    const ULONG cbp = (code >> 6) & 0x3F;  // block 0 in bit 5
    for (int b = 0; b < 4; ++b) n->luma_pattern[b] = (cbp >> (5 - b)) & 1 ? 0xF : 0;
    for (int k = 0; k < 2; ++k) n->chroma_pattern[k] = (cbp >> (1 - k)) & 1 ? 0xF : 0;
    n->coded = cbp != 0;
}

Vc1EdgeMasks Vc1LoopFilterMasks(const Vc1MbNeighbourInfo& self, const Vc1MbNeighbourInfo* left,
                                const Vc1MbNeighbourInfo* up) {
    Vc1EdgeMasks m{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const bool own = Coded(self, r, c);
            // An edge counts when either side is coded; in column 0 the other side is the left
            // macroblock's last column.
            const bool west = c ? Coded(self, r, c - 1) : (left && Coded(*left, r, 3));
            const bool north = r ? Coded(self, r - 1, c) : (up && Coded(*up, 3, c));
            // Left edges fill bits 0-15 and top edges bits 16-31. Without a neighbour the outer
            // edge stays clear: if only the top-left sub-block is coded and there are no
            // neighbours, the result is 0x00100002.
            if ((c || left) && (own || west)) m.edges |= 1u << (r * 4 + c);
            if ((r || up) && (own || north)) m.edges |= 1u << (16 + r * 4 + c);
        }
    }
    for (int k = 0; k < 2; ++k) {
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 2; ++c) {
                const bool own = ChromaCoded(self, k, r, c);
                const bool west = c ? ChromaCoded(self, k, r, 0) : (left && ChromaCoded(*left, k, r, 1));
                const bool north = r ? ChromaCoded(self, k, 0, c) : (up && ChromaCoded(*up, k, 1, c));
                // Each plane has a byte, with left edges in its low four bits and top edges in the
                // next four.
                if ((c || left) && (own || west)) m.chroma_edges |= 1u << (k * 8 + r * 2 + c);
                if ((r || up) && (own || north)) m.chroma_edges |= 1u << (k * 8 + 4 + r * 2 + c);
            }
        }
    }
    m.word = Vc1ChromaEdgeMask(self);
    return m;
}

ULONG Vc1ChromaEdgeMask(const Vc1MbNeighbourInfo& self) {
    // Bits 0-11 hold the three inner vertical edges of each luma row, so no neighbour is needed.
    // Six bits per chroma plane follow from bit 16: two rows, two columns, any coded, no chroma
    // vector.
    ULONG word = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 1; c < 4; ++c)
            if (Coded(self, r, c) || Coded(self, r, c - 1)) word |= 1u << (r * 3 + c - 1);
    for (int k = 0; k < 2; ++k) {
        ULONG bits = 0;
        for (int r = 0; r < 2; ++r)
            if (ChromaCoded(self, k, r, 0) || ChromaCoded(self, k, r, 1)) bits |= 1u << r;
        for (int c = 0; c < 2; ++c)
            if (ChromaCoded(self, k, 0, c) || ChromaCoded(self, k, 1, c)) bits |= 1u << (2 + c);
        if (self.chroma_pattern[k]) bits |= 1u << 4;
        // The vector encoder sets and clears this flag, so it must have run for this macroblock
        // first.
        if (self.no_chroma) bits |= 1u << 5;
        word |= bits << (16 + 6 * k);
    }
    return word;
}

Vc1EdgeMasks Vc1IntraEdgeMasks(bool column_not_zero, bool first_row, bool last_row, bool variant) {
    Vc1EdgeMasks m{};
    // The first row wins over the variant flag and has no chroma edges.
    if (first_row) {
        m.edges = column_not_zero ? 0x0C0C0F00 : 0x0C000F00;
        m.chroma_edges = 0;
    } else if (variant) {
        m.edges = column_not_zero ? 0x0F0F0FFF : 0x0F000FFF;
        m.chroma_edges = column_not_zero ? 0x3333 : 0x0303;
    } else {
        m.edges = column_not_zero ? 0x0F0F0F0F : 0x0F000F0F;
        m.chroma_edges = column_not_zero ? 0x3333 : 0x0303;
    }
    m.word = last_row ? Vc1IntraBottomMask(column_not_zero) : 0;
    return m;
}

ULONG Vc1IntraBottomMask(bool column_not_zero) { return column_not_zero ? 0x030C0330 : 0x300; }

ULONG Vc1OverlapMask(const Vc1MbNeighbourInfo& self, const Vc1MbNeighbourInfo* left, const Vc1MbNeighbourInfo* up,
                     bool last_column, bool interlaced_frame) {
    // Neighbours matter only if this macroblock is itself intra.
    if (!self.intra) return 0;
    ULONG m = 0x40 | 0x80;
    if (left && left->intra) m |= 0x1 | 0x10 | 0x20 | 0x500;
    if (up && up->intra) m |= 0x2 | 0xA00 | 0x8;
    if (last_column) m |= 0x1000 | 0x2000 | 0xC000;
    // Applied last so it also strips bits the neighbours added: with both neighbours intra and not
    // in the last column, 0xFFB becomes 0x551.
    if (interlaced_frame) m &= ~0xFAAAu;
    return m;
}

ULONG Vc1IntraOverlapMask(bool column_not_zero, bool row_not_zero, bool first_row) {
    ULONG m = column_not_zero ? (row_not_zero ? 0xFFFF : 0x0FFF) : (row_not_zero ? 0xF0CC : 0xCC);
    // Clears bits whatever row_not_zero says: a non-zero column with row zero goes from 0x0FFF to
    // 0x05F5.
    if (first_row) m &= ~0xDA0Au;
    return m;
}
