// The stage pool and the per-draw validation: pipeline flags, output
// format and stride, the per-draw matrices, light slots and material terms.
#include <cmath>
#include <cstring>
#include <atomic>

#include "layer/core/layer_context.h"
#include "layer/vertexpipe/vp_internal.h"
#include "layer/vertexpipe/vp_kit.h"
#include "layer/vertexpipe/vp_light.h"
#include "layer/vertexpipe/vp_packed.h"
#include "layer/vertexpipe/vp_pipeline.h"

// Fills the process-wide stage table and, before a draw, turns render state and input format into
// the flags, output layout, matrices and light records the stages work from. BuildVertexPipeline
// has to come first, because VpValidatePipeline picks the colour output stages from the pool it
// filled. Validation settles blending, output words, fog and texture sets before matrices and
// lighting, which read the blend count and flags set earlier. The context's dirty bits are worked
// on in a local copy and stored at the end, so a refused draw leaves them as they were.
VpStageTable g_vpStages;
VpRegisterFile g_vpRegs;
VpDerivedMatrices g_vpMatrices;

namespace {

// x' = 0.5x + 0.5w, y' = 0.5y + 0.5w (row vectors).
const float kClipAdjust[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};

std::atomic<LONG> g_cpuOverride{-1};
ULONG g_stageFeatures = 0;
std::atomic<VpPipeline*> g_current{nullptr};

ULONG DetectStageFeatures() {
    // A forced value skips detection on every platform, including builds that otherwise report 0.
    // The detected values nest as bits, 7 containing 3 containing 1, so BuildVertexPipeline can
    // test 0x2 for SSE or better.
    const LONG forced = g_cpuOverride.load();
    if (forced >= 0) return static_cast<ULONG>(forced);
#if defined(__i386__)
    if (!__builtin_cpu_supports("mmx")) return 0;
    if (__builtin_cpu_supports("sse2")) return 7;
    if (__builtin_cpu_supports("sse")) return 3;
    return 1;
#else
    return 0;
#endif
}

ULONG WeightsInInput(uint64_t in) {
    // Bits 1-3 of the format hold the position type. Kind 3 gives one weight and kind 7 gives
    // five; a transformed position (0x4) is kind 2 and gives none.
    const ULONG kind = static_cast<ULONG>(in >> 1) & 7;
    return kind >= 3 && kind <= 7 ? kind - 2 : 0;  // XYZB1 .. XYZB5
}

// A material source names a colour the input holds (1 diffuse, 2 specular).
bool SourcePresent(const VpPipeline* p, ULONG source) {
    return (source == 1 && (p->inputFormat & 0x40)) || (source == 2 && (p->inputFormat & 0x80));
}
ULONG SourceFlag(ULONG source) { return source == 1 ? kVpColour0 : source == 2 ? kVpColour1 : 0; }

ULONG AlphaByte(float a) {
    // The negated test also catches NaN, whose conversion to an integer would be undefined. An
    // alpha of 0.5 truncates to 127 and gives 0x7F000000.
    if (!(a > 0.0f)) return 0;
    if (a >= 1.0f) return 0xFF000000u;
    return static_cast<ULONG>(a * 255.0f) << 24;
}

void UnitOrZero(float* v) {
    const float s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (s == 0.0f) return;
    const float r = 1.0f / std::sqrt(s);
    for (int i = 0; i < 3; ++i) v[i] *= r;
}

void LightSlots(VpPipeline* p, const Hw3DContext* hw) {
    const float* view = hw->transform[kHw3DTransformView];
    const ULONG count = hw->vp_light_count > kHw3DVpLights ? kHw3DVpLights : hw->vp_light_count;
    for (ULONG j = 0; j < count; ++j) {
        const Hw3DLight& l = hw->vp_light[j];
        VpLightRecord& s = p->lightSlot[j];
        // Clearing also wipes the material products, so LightProducts has to run after each call
        // of this function.
        s = VpLightRecord{};
        s.light = &l;
        const float* pos = l.position;
        const float* dir = l.direction;
        for (int c = 0; c < 3; ++c) {
            // The position takes the view translation from the fourth row; the direction does not.
            // The direction is negated so that it points towards the light.
            s.position[c] = pos[0] * view[c] + pos[1] * view[4 + c] + pos[2] * view[8 + c] + view[12 + c];
            s.direction[c] = -(dir[0] * view[c] + dir[1] * view[4 + c] + dir[2] * view[8 + c]);
        }
        UnitOrZero(s.direction);
        if (l.type == 2) {
            // theta and phi are full cone angles, hence the halves. With equal cones the
            // difference is 0, and a scale of 1 avoids dividing by it.
            s.cosTheta = std::cos(l.theta * 0.5f);
            s.cosPhi = std::cos(l.phi * 0.5f);
            s.spotScale = s.cosTheta == s.cosPhi ? 1.0f : 1.0f / (s.cosTheta - s.cosPhi);
        }
    }
}

void LightProducts(VpPipeline* p, const Hw3DContext* hw) {
    const float* m = hw->material;  // diffuse, ambient, specular, emissive
    const ULONG count = hw->vp_light_count > kHw3DVpLights ? kHw3DVpLights : hw->vp_light_count;
    for (ULONG j = 0; j < count; ++j) {
        VpLightRecord& s = p->lightSlot[j];
        const Hw3DLight& l = hw->vp_light[j];
        for (int c = 0; c < 3; ++c) {
            s.ambient[c] = l.ambient[c] * m[4 + c];
            s.diffuse[c] = l.diffuse[c] * m[c];
            s.specular[c] = l.specular[c] * m[8 + c];
        }
    }
}

void Matrices(VpPipeline* p, Hw3DContext* hw, ULONG* dirty) {
    // The packed position stages go with the packed inverse.
    void (*inverse)(float*, const float*) = VpPackedStagesInstalled() ? VpMat4InversePacked : VpMat4Inverse;
    const float* view = hw->transform[kHw3DTransformView];
    const float* proj = hw->transform[kHw3DTransformProjection];
    const ULONG last = p->blendCount > kVpMaxBlend ? kVpMaxBlend : p->blendCount;
    auto world = [&](ULONG i) { return hw->transform[kHw3DTransformWorld + i]; };
    // Each low bit of dirty stands for one world matrix. A projection change alone rebuilds the
    // combined products but leaves the eye and normal matrices, which do not depend on it.
    if (*dirty & (kHw3DVpDirtyView | kHw3DVpDirtyProjection)) {
        // The adjustment comes last in the product, so a clip x of -w becomes 0 and one of w stays
        // w.
        VpMat4MulChain3(g_vpMatrices.viewProj, view, proj, kClipAdjust);
        for (ULONG i = 0; i <= last; ++i) {
            VpMat4MulChain4(g_vpMatrices.combined[i], world(i), view, proj, kClipAdjust);
            if ((*dirty & (1u << i)) || (*dirty & kHw3DVpDirtyView)) {
                VpMat4Mul(g_vpMatrices.eye[i], world(i), view);
                inverse(g_vpMatrices.normal[i], g_vpMatrices.eye[i]);
            }
        }
        // Light positions and directions are held in eye space, so a new view makes them stale.
        // The bit stays set in the context until a lit draw uses it.
        if (*dirty & kHw3DVpDirtyView) *dirty |= kHw3DVpDirtyLights;
        *dirty &= ~(kHw3DVpDirtyView | kHw3DVpDirtyProjection);
    }
    for (ULONG i = 0; i <= last; ++i) {
        if (!(*dirty & (1u << i))) continue;
        VpMat4MulChain4(g_vpMatrices.combined[i], world(i), view, proj, kClipAdjust);
        VpMat4Mul(g_vpMatrices.eye[i], world(i), view);
        inverse(g_vpMatrices.normal[i], g_vpMatrices.eye[i]);
        *dirty &= ~(1u << i);
    }
    *dirty &= ~kHw3DVpDirtyViewport;
}

}  // namespace

void VpSetCpuFeatureOverride(LONG features) { g_cpuOverride.store(features); }
ULONG VpStageFeatures() { return g_stageFeatures; }

ULONG BuildVertexPipeline(Hw3DContext* hw, ULONG build_flags) {
    std::lock_guard<std::mutex> guard(VpRunLock());
    if (hw && hw->pipeline && hw->layer) {
        auto* p = reinterpret_cast<VpPipeline*>(hw->pipeline);
        p->scalarStages = static_cast<ULONG>(hw->layer->app_flags >> 3) & 1;
        p->context = hw;
    }
    g_stageFeatures = DetectStageFeatures();
    const bool clip = (build_flags & 0x10) != 0;
    VpStageTable& t = g_vpStages;
    t.fullFetch = VpFetchAttributes;
    t.positionFetch = VpFetchPositions;
    t.tween = VpTweenAttributes;
    t.transform = clip ? VpTransformPositionsClip : VpTransformPositionsScreen;
    t.blend = clip ? VpBlendPositionsClip : VpBlendPositionsScreen;
    t.indexedBlend = clip ? VpIndexedBlendPositionsClip : VpIndexedBlendPositionsScreen;
    t.eye = VpEyeSpaceTransform;
    t.blendEye = VpBlendEyeSpaceTransform;
    t.indexedBlendEye = VpIndexedBlendEyeSpaceTransform;
    t.pointSize = VpStagePointSize;
    t.fogInSpecular = VpFogInSpecular;
    t.fogSeparate = VpFogSeparate;
    t.texCoordProcess = VpGenerateTexCoords;
    t.texCoordCopy = VpCopyTexCoords;
    t.clipCodes = VpClipCodeStage;
    t.lightingConstAlpha = VpLightingConstAlpha;
    t.lightingLaneAlpha = VpLightingLaneAlpha;
    t.specularConstAlpha = VpSpecularConstAlpha;
    t.specularLaneAlpha = VpSpecularLaneAlpha;
    t.diffuseCopy = VpCopyDiffuse;
    t.specularCopy = VpCopySpecular;
    // The 32-bit builds take the packed forms on processors with SSE
    // unless the context asks for the scalar stages.
    const auto* p = hw ? reinterpret_cast<const VpPipeline*>(hw->pipeline) : nullptr;
    // Comes last because it may replace entries set above. The whole pool has been given its
    // scalar form first, so a build without packed stages does not keep those of an earlier build.
    if ((g_stageFeatures & 0x2) && !(p && p->scalarStages)) VpInstallPackedStages(&t, g_stageFeatures, build_flags);
    return 1;
}

ULONG VpForgetPipeline(VpPipeline* pipeline) {
    VpPipeline* expected = pipeline;
    // Clears the current pipeline only if it is this one, so forgetting an old pipeline cannot
    // drop a newer one.
    g_current.compare_exchange_strong(expected, nullptr);
    return 1;
}

// Makes `p` the current pipeline; true when another one was current.
bool VpMakeCurrent(VpPipeline* p) { return g_current.exchange(p) != p; }

// Needs inputFormat, primitiveType and texCoordCount set in p, and drawFlags in g_vpDraw. Returns
// 0 when the input lacks what blending or tweening reads, otherwise 1. On 0 the flags, output
// format and stride keep their previous values, but blendCount may have changed.
ULONG VpValidatePipeline(VpPipeline* p) {
    Hw3DContext* hw = p->context;
    const ULONG* rs = hw->render_state;
    const uint64_t in = p->inputFormat;
    const ULONG drawFlags = g_vpDraw.drawFlags;
    // Only the float-fog choice carries over; the other flags are derived again for each draw.
    ULONG flags = p->flags & kVpFogFloat;
    ULONG out = 0, stride = 0;
    ULONG dirty = hw->vp_dirty;

    // 1. Vertex blending and tweening.
    const ULONG n = WeightsInInput(in);
    const ULONG blend = rs[kVpRsVertexBlend];
    p->blendCount = 0;
    if (blend == 1 || blend == 2 || blend == 3 || blend == 256) {
        // The low four bits give the weight count: 1 to 3 stay as they are, and 256 gives 0, a
        // single matrix without weights.
        p->blendCount = blend & 0xF;
        if (rs[kVpRsIndexedBlend]) {
            const bool separate = (in & kVpInIndexElement) && n >= p->blendCount;
            // A packed index takes the place of one more weight, so a blend count of 2 needs n of
            // at least 3 here, where a separate index element needs only 2.
            const bool packed = (in & kVpInPackedIndex) && n > p->blendCount;
            if (!separate && !packed) return 0;
            flags |= 0xC0006;
        } else if (p->blendCount > 0) {
            // Plain blending needs one weight per matrix but the last.
            if (n < p->blendCount) return 0;
            flags |= 0x40002;
        }
    } else if (blend == 255) {
        const bool pos2 = (in & kVpInSecondPosition) != 0, nrm2 = (in & kVpInSecondNormal) != 0;
        if (!pos2 && !nrm2) return 0;
        if (pos2) flags |= 0x10001;
        if ((in & 0x10) || nrm2) flags |= 0x20018;
    }

    // 2. Clipping.
    if ((drawFlags & kSwDrawNearFlags) || rs[kVpRsClipping])
        flags |= kVpClipping;
    else
        p->twoPass = 0;

    // 3. Output base.
    if (p->primitiveType == kVpPrimitivePointList) {
        flags |= kVpPointList;
        if (in & 0x20) flags |= kVpPointSizeInput;
        // Distance scaling reads eyeDistance, so this sets kVpEyePosition and kVpEyeDistance along
        // with kVpPointScale.
        if (rs[kVpRsPointScaleEnable]) flags |= 0x2500000;
        out = 0x24;
        stride = 5;
    } else {
        out = 0x4;
        stride = 4;
    }

    // 4-5. Colours.
    const ULONG colourWords = (drawFlags & kSwDrawTexCountFromFvf) ? 4 : 1;
    const bool colourVertex = rs[kVpRsColorVertex] != 0;
    VpStageTable& t = g_vpStages;
    if (rs[kVpRsLighting]) {
        if (in & 0x10) {
            flags |= 0x80300008;
        } else {
            flags |= 0x80100000;
            // The input has no normal, so the stages light with this one, and N.L is 0 for each
            // light.
            for (auto& z : g_vpRegs.zero) z = VpLane4{};
        }
        out |= 0x40;
        // A lit colour counts four words under kSwDrawTexCountFromFvf; a colour copied from the
        // input counts one either way.
        stride += colourWords;
        t.diffuseOutput = (colourVertex && SourcePresent(p, rs[kVpRsDiffuseSource])) ? t.lightingLaneAlpha
                                                                                      : t.lightingConstAlpha;
        if (rs[kVpRsSpecularEnable]) {
            out |= 0x80;
            stride += colourWords;
            t.specularOutput = (colourVertex && SourcePresent(p, rs[kVpRsSpecularSource])) ? t.specularLaneAlpha
                                                                                            : t.specularConstAlpha;
        } else if (in & 0x80) {
            out |= 0x80;
            stride += 1;
            t.specularOutput = t.specularCopy;
        } else {
            t.specularOutput = VpEmptyStage;
        }
    } else {
        if (in & 0x40) {
            out |= 0x40;
            stride += 1;
            t.diffuseOutput = t.diffuseCopy;
        } else {
            t.diffuseOutput = VpEmptyStage;
        }
        if (in & 0x80) {
            out |= 0x80;
            stride += 1;
            t.specularOutput = t.specularCopy;
        } else {
            t.specularOutput = VpEmptyStage;
        }
    }

    // 6. Vertex fog.
    if (rs[kVpRsFogEnable] && rs[kVpRsFogVertexMode] && !rs[kVpRsFogTableMode]) {
        flags |= 0x4100000;
        if (flags & kVpFogFloat) {
            out |= 0x2000;
            stride += 1;
        } else if (!(out & 0x80)) {
            // A specular word only for the fog byte: its colour is zero.
            out |= 0x80;
            stride += 1;
            // Replaces the empty stage chosen above, which would leave the colour bytes unwritten.
            t.specularOutput = VpZeroSpecular;
        }
        const float range = VpRsFloat(hw, kVpRsFogEnd) - VpRsFloat(hw, kVpRsFogStart);
        // Start 10 and end 110 give 0.01. Equal limits give a tiny scale in place of a division by
        // zero.
        p->fogScale = range == 0.0f ? 1.0f / 16777216.0f : 1.0f / range;
        if (rs[kVpRsRangeFog]) flags |= 0x8400000;
    }

    // 7. Texture generation and transforms.
    const ULONG stages = p->texCoordCount > kVpTexSets ? kVpTexSets : p->texCoordCount;
    p->texCoordCount = stages;
    for (ULONG i = 0; i < stages; ++i) {
        if (hw->stage_state[i][kVpTssTexCoordIndex] & 0xFFFF0000u) flags |= kVpTexGen;
        if (hw->stage_state[i][kVpTssTransformFlags] & 0xF) flags |= kVpTexTransform;
    }

    // 8. Output texture sets.
    const ULONG inSets = VpInputTexSets(p);
    if (!(flags & (kVpTexGen | kVpTexTransform)) && !(drawFlags & kSwDrawTexCountFromFvf)) {
        out |= (static_cast<ULONG>(in) & 0xFFFF0000u) | (inSets << 8);
        for (ULONG i = 0; i < inSets; ++i) stride += VpTexSizeWords(static_cast<ULONG>(in >> (16 + 2 * i)));
    } else {
        for (ULONG i = 0; i < stages; ++i) {
            const ULONG index = hw->stage_state[i][kVpTssTexCoordIndex];
            const ULONG count = hw->stage_state[i][kVpTssTransformFlags] & 0xF;
            ULONG code = 0;
            switch (index & 0xFFFF0000u) {
            // The generation mode decides which eye-space inputs are needed: the normal for
            // 0x10000, the position for 0x20000 and both for 0x30000 and 0x40000.
            case 0x10000: code = 1; flags |= 0x200008; break;
            case 0x20000: code = 1; flags |= 0x100000; break;
            case 0x30000: code = 1; flags |= 0x300008; break;
            case 0x40000: code = 0; flags |= 0x300008; break;
            default: {
                const ULONG k = index & 7;
                if (count || (drawFlags & kSwDrawTexCountFromFvf)) {
                    flags |= kVpTexPass0 << k;
                    code = 0;
                } else {
                    code = static_cast<ULONG>(in >> (16 + 2 * k)) & 3;
                }
            }
            }
            // The size codes are not in numeric order: code 0 is two floats, 1 is three, 2 is four
            // and 3 is one. A transform count of 3 on stage 1 gives code 1, placed at bits 18-19.
            static const ULONG kByCount[5] = {0, 3, 0, 1, 2};
            if (count >= 1 && count <= 4) code = kByCount[count];
            out |= code << (16 + 2 * i);
            stride += VpTexSizeWords(code);
        }
        out |= stages << 8;
    }

    // 9. Matrices.
    Matrices(p, hw, &dirty);

    // 10. Lighting set-up.
    if (flags & kVpLighting) {
        if (dirty & kHw3DVpDirtyLights) LightSlots(p, hw);
        const float* m = hw->material;
        // The ambient render state has no dirty bit of its own.
        const ULONG amb = rs[kVpRsAmbient];
        p->colour.globalAmbient[0] = static_cast<float>((amb >> 16) & 0xFF) / 255.0f;
        p->colour.globalAmbient[1] = static_cast<float>((amb >> 8) & 0xFF) / 255.0f;
        p->colour.globalAmbient[2] = static_cast<float>(amb & 0xFF) / 255.0f;
        if (dirty & kHw3DVpDirtyMaterial) {
            // This is the value whose m[16]-th power is 0.001: a power of 10 gives about 0.501.
            // Powers of 0.001 or less get 0, which avoids dividing by zero.
            p->colour.specularThreshold = m[16] > 0.001f ? std::pow(0.001f, 1.0f / m[16]) : 0.0f;
            p->colour.diffuseAlpha = AlphaByte(m[3]);
            p->colour.specularAlpha = AlphaByte(m[11]);
        }
        // The products depend on both light and material, so a change in either rebuilds them.
        if (dirty & (kHw3DVpDirtyMaterial | kHw3DVpDirtyLights)) LightProducts(p, hw);
        if (colourVertex) {
            flags |= SourceFlag(SourcePresent(p, rs[kVpRsAmbientSource]) ? rs[kVpRsAmbientSource] : 0);
            flags |= SourceFlag(SourcePresent(p, rs[kVpRsEmissiveSource]) ? rs[kVpRsEmissiveSource] : 0);
            flags |= SourceFlag(SourcePresent(p, rs[kVpRsDiffuseSource]) ? rs[kVpRsDiffuseSource] : 0);
            flags |= SourceFlag(SourcePresent(p, rs[kVpRsSpecularSource]) ? rs[kVpRsSpecularSource] : 0);
        }
        p->colour.material = hw->material;
        VpChooseLightingSlots(p, hw, colourVertex);
        dirty &= ~(kHw3DVpDirtyMaterial | kHw3DVpDirtyLights);
    }

    // 11. Store.
    p->colour.material = hw->material;
    hw->vp_dirty = dirty;
    p->outputFormat = out;
    p->flags = flags;
    p->outputStride = stride;
    // Texture generation can ask for a normal the input does not have; noNormal records that case.
    if (flags & kVpNormal) p->noNormal = (in & 0x10) ? 0 : 1;
    return 1;
}
