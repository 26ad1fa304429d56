// A small assembler of Direct3D 9 vertex-shader token streams (vs_1_0,
// vs_1_1, vs_2_0) from text such as
//   "vs_1_1; dcl_position v0; m4x4 oPos, v0, c0; mov oD0, v1"
// Statements are separated by ';' or new lines. Registers: rN vN cN
// c[a0.x + N] c[aL + N] iN bN lN aL a0 oPos oFog oPts oDN oTN; a source may
// be negated and swizzled (.x .xy .xyzw ...), a destination masked, an
// opcode may carry _sat. "def cN, a, b, c, d", "defi iN, ...", "defb bN,
// true", "dcl_<usage>[N] vN". The end token is appended. Unknown text
// fails the test that assembles it (an empty stream is returned).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace nivra_test {

std::vector<uint32_t> AssembleVs(const std::string& text, std::string* error = nullptr);

// Parameter-token builders for streams the text form cannot write.
uint32_t VsParamToken(uint32_t type, uint32_t number);
uint32_t VsDstToken(uint32_t type, uint32_t number, uint32_t mask = 0xF);
uint32_t VsSrcToken(uint32_t type, uint32_t number, uint32_t swizzle = 0xE4, bool negate = false);

}  // namespace nivra_test
