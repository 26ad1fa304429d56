// The texture-stage record of the fixed-function pixel tests: colour and
// alpha operations with arguments 1 and 2 (argument 0 current), result to
// current, an A8R8G8B8 texture bound.
#pragma once
#include "layer/shader/fixed/ff_ps_tokens.h"

namespace shadertest {

enum : uint32_t { DIFFUSE = 0, CURRENT = 1, TEXTURE = 2, TFACTOR = 3, SPECULAR = 4, TEMP = 5, CONSTANT = 6 };
constexpr uint32_t COMPLEMENT = 0x10, ALPHAREP = 0x20;
enum : uint32_t { SELECTARG1 = 2, MODULATE = 4, ADD = 7, BUMPLUM = 23, DOT3 = 24, LERP = 26 };

inline FfPsStage Stage(uint32_t cop, uint32_t c1, uint32_t c2, uint32_t aop, uint32_t a1, uint32_t a2) {
    FfPsStage st{};
    st.colorOp = cop;
    st.colorArg[0] = CURRENT;
    st.colorArg[1] = c1;
    st.colorArg[2] = c2;
    st.alphaOp = aop;
    st.alphaArg[0] = CURRENT;
    st.alphaArg[1] = a1;
    st.alphaArg[2] = a2;
    st.resultArg = CURRENT;
    st.hasTexture = 1;
    st.texFormat = 0x2030;
    return st;
}

}  // namespace shadertest
