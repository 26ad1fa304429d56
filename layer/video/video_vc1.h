// VC-1 motion vectors and prediction: the words the WMV9/VC-1 macroblock
// writers send for inter macroblocks (vector words, the motion-flags word),
// the chroma vector derivation and pull-back of SMPTE 421M, the chroma
// prediction of four-vector macroblocks, and the loop-filter and overlap
// masks built from the neighbouring macroblocks.
#pragma once
#include "platform/base/types.h"

// Vector registers.
constexpr ULONG kVc1RegForward[4] = {0xC10, 0xC14, 0xC18, 0xC1C};
constexpr ULONG kVc1RegBackward[4] = {0xC20, 0xC24, 0xC28, 0xC2C};
constexpr ULONG kVc1RegChromaForward = 0xC30, kVc1RegChromaBackward = 0xC34;
constexpr ULONG kVc1RegEdges = 0xC90, kVc1RegChromaEdges = 0xC94, kVc1RegEdgeWord = 0xC98;
constexpr ULONG kVc1RegOverlap = 0xD10;

// Macroblock type bits of the control record.
constexpr ULONG kVc1TypeIntra = 1u << 0;
constexpr ULONG kVc1TypeForward = 1u << 1;
constexpr ULONG kVc1TypeBackward = 1u << 2;
constexpr ULONG kVc1TypeFourVectors = 1u << 3;
constexpr ULONG kVc1TypeBit5 = 1u << 5;

// Motion-flags word (0xC08).
constexpr ULONG kVc1FlagNoChroma = 1u << 0;
constexpr ULONG kVc1FlagFourVectors = 1u << 8;
constexpr ULONG kVc1FlagLoopFilter = 1u << 11;
constexpr ULONG kVc1FlagTypeBit5 = 1u << 13;
constexpr ULONG Vc1FlagNoVector(ULONG block) { return 1u << (4 - block); }  // block 0: bit 4 .. block 3: bit 1

// Picture flag word bits (the picture's bPicDeblocked).
constexpr ULONG kVc1PictureLoopFilter = 1u << 1;
constexpr ULONG kVc1PictureOverlap = 1u << 6;

struct Vc1Mv {
    int x, y;  // quarter samples
    bool operator==(const Vc1Mv& o) const { return x == o.x && y == o.y; }
};

// Vector word: 14-bit horizontal, bits 14-15 carried from the previous word,
// 12-bit vertical, 4-bit reference slot.
ULONG Vc1MvWord(Vc1Mv v, ULONG slot, ULONG previous_word);
Vc1Mv Vc1MvOfWord(ULONG word);

// One chroma component from a luma component (R = {0, 0, 0, 1}), with an odd
// result moved toward zero under the rounding flag.
int Vc1ChromaComponent(int luma, bool rounding);
// The vertical component of field pictures through table F.
int Vc1ChromaComponentField(int luma, bool rounding);
// The chroma pull-back of one component: `position` the macroblock column
// (row), `extent` the width (height) in macroblocks.
int Vc1ChromaPullBack(int c, int position, int extent);

struct Vc1Bounds {
    ULONG column, row;          // of the macroblock
    ULONG mb_width, mb_height;  // of the picture
};
// Chroma vector of a luma vector, derived and pulled back.
Vc1Mv Vc1ChromaMv(Vc1Mv luma, bool rounding, const Vc1Bounds& b);
// Field pictures: F for the vertical component.
Vc1Mv Vc1ChromaMvField(Vc1Mv luma, bool rounding, const Vc1Bounds& b);
// F only when the macroblock's field flag is given, else as Vc1ChromaMv.
Vc1Mv Vc1ChromaMvFieldB(Vc1Mv luma, bool rounding, bool field, const Vc1Bounds& b);
// Field-motion vectors of interlaced frames: both components with R, the
// vertical one moved by 2 - 2 x select; the second-field form doubles the
// vertical component and the row around its pull-back. `width_bound` and
// `height_bound` as the writer passes them.
Vc1Mv Vc1ChromaMvFieldPair(Vc1Mv luma, bool rounding, ULONG select, bool second_field, ULONG column, ULONG row,
                           ULONG width_bound, ULONG height_bound);
// Luma pull-back of configuration 1: a vector whose block lies beyond
// -16 .. 16 x extent in either direction is moved to the nearest position
// in range, its fraction bits kept.
Vc1Mv Vc1LumaPullBack(Vc1Mv v, const Vc1Bounds& b);

// Chroma prediction of a four-vector macroblock from the vectors its luma
// blocks carry (`present` bit i: block i carries vectors[i]): false when
// fewer than two do; else the average of two, the median of three or of four.
bool Vc1PredictFourVectors(const Vc1Mv vectors[4], ULONG present, Vc1Mv* out);

// Per-macroblock neighbour record, kept per column in two rows.
struct Vc1MbNeighbourInfo {
    ULONG column, row;
    ULONG no_vector[4];
    ULONG no_chroma, no_chroma_copy;
    ULONG coded;                 // non-zero: the macroblock has coded data
    UCHAR luma_pattern[4];       // bit per 4x4 sub-block position: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right
    UCHAR chroma_pattern[2];
    ULONG pair_count;
    ULONG type_bit5;
    ULONG intra;
    ULONG valid;                 // the record describes a decoded macroblock of this picture
    ULONG pairs[9][2];
};

struct Vc1Record {
    ULONG address, type, pattern;  // pattern: the 16-bit pattern code
    Vc1Mv vectors[4];
};

// The picture fields the writers read.
struct Vc1PictureInfo {
    ULONG mb_width, mb_height;
    ULONG forward_slot, backward_slot, third_slot;
    ULONG flags;       // kVc1Picture*
    ULONG rounding;    // chroma rounding
    ULONG interlace;   // 2: field or interlaced-frame picture
    ULONG structure;   // the picture-structure field as programmed (0 frame)
    ULONG field_picture;
};

// A macroblock's pair list as the writer builds it.
struct Vc1PairList {
    ULONG pairs[16][2];
    ULONG count;
    void Add(ULONG reg, ULONG value) {
        if (count < 16) {
            pairs[count][0] = reg;
            pairs[count][1] = value;
            ++count;
        }
    }
};

// Appends the vector pairs and the 0xC08 pair of a progressive inter
// macroblock and fills the neighbour's vector flags; returns the block
// mask. `header` receives the direction bits.
ULONG Vc1EncodeProgressiveMvs(const Vc1Record& mb, Vc1MbNeighbourInfo* n, const Vc1PictureInfo& p, ULONG* header,
                              bool skip_pull_back, Vc1PairList* list);
// The same for field and interlaced-frame pictures: field chroma rules and
// bit 17 of the flags with `field_flags` (bits 14-16) passed in.
ULONG Vc1EncodeInterlacedMvs(const Vc1Record& mb, Vc1MbNeighbourInfo* n, const Vc1PictureInfo& p, ULONG* header,
                             ULONG field_flags, Vc1PairList* list);

// Fills the coded patterns of a neighbour record from a pattern code.
void Vc1SetPatterns(Vc1MbNeighbourInfo* n, ULONG pattern_code);
// Loop-filter masks of an inter macroblock from its own and its left and
// upper neighbours' coded patterns (null: none).
struct Vc1EdgeMasks {
    ULONG edges, chroma_edges, word;
};
Vc1EdgeMasks Vc1LoopFilterMasks(const Vc1MbNeighbourInfo& self, const Vc1MbNeighbourInfo* left,
                                const Vc1MbNeighbourInfo* up);
ULONG Vc1ChromaEdgeMask(const Vc1MbNeighbourInfo& self);
// Intra forms: rows after the first use the variant words when `variant`.
Vc1EdgeMasks Vc1IntraEdgeMasks(bool column_not_zero, bool first_row, bool last_row, bool variant);
ULONG Vc1IntraBottomMask(bool column_not_zero);
// Overlap smoothing (0xD10) of an intra macroblock of an inter picture.
ULONG Vc1OverlapMask(const Vc1MbNeighbourInfo& self, const Vc1MbNeighbourInfo* left, const Vc1MbNeighbourInfo* up,
                     bool last_column, bool interlaced_frame);
ULONG Vc1IntraOverlapMask(bool column_not_zero, bool row_not_zero, bool first_row);
