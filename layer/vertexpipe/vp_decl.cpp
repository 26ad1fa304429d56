// The declaration record of a flexible vertex format: every attribute an
// element of stream 0 at its offset in the FVF layout.
#include "layer/vertexpipe/vp_internal.h"
#include "layer/vertexpipe/vp_pipeline.h"

void VpDeclFromFvf(ULONG fvf, Hw3DVertexDecl* decl) {
    *decl = Hw3DVertexDecl{};
    decl->input_format = fvf;
    ULONG n = 0;
    auto add = [&](ULONG slot, ULONG word) {
        if (n < kHw3DDeclElements) decl->element[n++] = {0, 0, static_cast<UCHAR>(slot), 0, 4 * word};
    };
    const ULONG kind = (fvf >> 1) & 7;
    ULONG b = 3;
    add(0, 0);
    if (kind != 1) {
        add(1, 3);
        b = kind + 1;
    }
    if (fvf & kVpInPackedIndex) add(2, b - 1);
    if (fvf & 0x10) add(3, b), b += 3;
    if (fvf & 0x20) add(4, b), b += 1;
    if (fvf & 0x40) add(5, b), b += 1;
    if (fvf & 0x80) add(6, b), b += 1;
    ULONG sets = (fvf >> 8) & 0xF;
    if (sets > kVpTexSets) sets = kVpTexSets;
    for (ULONG i = 0; i < sets; ++i) {
        add(7 + i, b);
        b += VpTexSizeWords(fvf >> (16 + 2 * i));
    }
    decl->element_count = n;
}
