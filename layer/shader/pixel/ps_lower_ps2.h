// The shared first steps of the ps_2_0 lowering members: the copied
// record, the constant bank rule (c16 and above move up by 16), the
// swizzles restricted to the write mask, and the packed operands.
#pragma once
#include <cstdint>

#include "layer/shader/pixel/ps_hw.h"

struct ScPs2Operands {
    ScIrInst c;     // the lowering's copy of the record
    uint32_t n;     // source count
    ScHwDst d;
    ScHwSrc s[3];   // unused slots: the empty operand
    bool coissue;   // bit 8 of the pairing word
    bool ok;        // false once the compile has failed
};

ScPs2Operands ScPs2Prepare(ScShaderProgram* p, const ScIrInst* r, bool maskSwizzles, bool bankRule = true);
// Source s with fixed selects `swz` in place of its own (never-written
// channels of a temporary filtered as by the packer).
ScHwSrc ScPs2FixedSelects(ScShaderProgram* p, const ScHwSrc& s, uint32_t swz);
// The texture word of a sample or kill whose coordinate is `coord`:
// texture registers and inputs directly, a temporary through a scratch
// texture register.
void ScPs2EmitTexture(ScShaderProgram* p, uint32_t op, uint32_t sampler, uint32_t coord, uint32_t dst);
