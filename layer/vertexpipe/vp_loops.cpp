// Stream binding, the batch loops with early rejection, the clip-code stage
// and the remainder path.
#include <cmath>
#include <cstring>

#include "layer/vertexpipe/vp_internal.h"
#include "layer/vertexpipe/vp_kit.h"
#include "layer/vertexpipe/vp_pipeline.h"

namespace {

// Drives vertices through a table of stage pointers in batches of four, with a separate path for
// the last one to three. VpBindVertexStreams must set up the registers and cursors first;
// ChooseSlots then picks the stages. The clip codes of the draw are ANDed together, and a bit that
// survives means the vertices share an outside plane, so the draw is rejected. The two-pass loop
// computes only positions until that AND reaches zero, then switches to full processing and
// afterwards completes the earlier batches. Stages may replace slots while a batch is running.
constexpr ULONG kRejectPoints = 0x30;

// Hands out pool registers in order with no bounds check, so the pool must hold the largest
// combination of inputs that can be bound.
float* Take(ULONG* next) { return g_vpRegs.pool[(*next)++].v; }

void TakeN(ULONG* next, ULONG n, float** out) {
    for (ULONG i = 0; i < n; ++i) out[i] = Take(next);
}

bool IsPointList(const VpPipeline* p) { return p->primitiveType == kVpPrimitivePointList; }

// Bits 0-5 of the four lanes and the enabled user planes against the fetched position.
void ViewAndPlaneCodes(const VpPipeline* p, ULONG* codes) {
    Lane4ClipCodes(codes, g_vpRegs.clip[0].v, g_vpRegs.clip[1].v, g_vpRegs.clip[2].v, g_vpRegs.clip[3].v);
    const Hw3DContext* hw = p->context;
    const ULONG planes = hw->render_state[kVpRsClipPlaneEnable] & 0x3F;
    for (ULONG k = 0; planes && k < 6; ++k) {
        if (!(planes & (1u << k))) continue;
        const float* c = hw->clip_plane[k];
        for (ULONG l = 0; l < 4; ++l) {
            // The position is taken with a w of 1, so the planes must be in the space of the
            // fetched position, not in clip space.
            const float d = g_vpRegs.pool[0].v[l] * c[0] + g_vpRegs.pool[1].v[l] * c[1] +
                            g_vpRegs.pool[2].v[l] * c[2] + c[3];
            // User plane k owns bit 6 + k, so plane 2 sets 0x100. The sign bit is tested, so a
            // distance of -0.0 counts as outside too.
            if (std::signbit(d)) codes[l] |= 0x40u << k;
        }
    }
}

void GuardBand(const VpPipeline* p, ULONG* codes) {
    const VpViewportBlock* vp = p->viewport;
    Lane4GuardBandCodes(codes, g_vpRegs.clip[0].v, g_vpRegs.clip[1].v, g_vpRegs.clip[3].v, &vp->guardScaleX,
                        &vp->guardOffsetX, &vp->guardScaleY, &vp->guardOffsetY);
}

// Leaves the tween, position and clip slots alone; the positions-only pass does not replace them
// at its start.
void InstallSecondPassSlots() {
    g_vpStages.slotEye = g_vpDraw.slotEyeFull;
    g_vpStages.slotPointSize = g_vpDraw.slotPointSizeFull;
    g_vpStages.slotColour = g_vpDraw.slotColourFull;
    g_vpStages.slotFog = g_vpDraw.slotFogFull;
    g_vpStages.slotTex = g_vpDraw.slotTexFull;
    g_vpStages.slotFetch = g_vpStages.fullFetch;
}

// The second-pass set-up stage: the slots of the single-pass loop, then
// the full fetch of this batch.
void SecondPassSetup(VpPipeline* p) {
    // Replaces slotFetch as well, so this set-up runs for one batch only and later batches call
    // the full fetch directly.
    InstallSecondPassSlots();
    p->positionsOnly = 0;
    g_vpStages.fullFetch(p);
}

void SwitchToFullProcessing(VpPipeline* p, ULONG batch) {
    // Called from the clip stage, when this batch has already been fetched for positions only. If
    // batch 2 is the first to clear the AND, batches 0 to 2 must be redone, so redoBatches becomes
    // 3, and batch 3 is the first to run in full.
    g_vpStages.slotFetch = SecondPassSetup;
    p->twoPass = 0;
    p->redoBatches = batch + 1;
}

// Chooses the nine per-batch slots as the single-pass loop runs them,
// keeping the eye, point-size, colour, fog and texture choice for the
// second-pass set-up.
void ChooseSlots(VpPipeline* p) {
    VpStageTable& t = g_vpStages;
    const ULONG f = p->flags;
    t.slotFetch = t.fullFetch;
    t.slotTween = (f & (kVpTweenPositions | kVpTweenNormals)) ? t.tween : VpEmptyStage;
    if ((f & kVpBlendOn) && (f & kVpIndexed))
        t.slotPosition = t.indexedBlend;
    else if (f & kVpBlendOn)
        t.slotPosition = t.blend;
    else
        t.slotPosition = t.transform;
    // The near-flag mode replaces the whole clip-code stage, so no outcodes are computed in it.
    t.slotClip = (g_vpDraw.drawFlags & kSwDrawNearFlags) ? VpNearPlaneFlags : t.clipCodes;
    // The eye stage stays empty unless the flags ask for an eye-space position or normal; its
    // variant follows the same blending choice as the position.
    VpStageFn eye = VpEmptyStage;
    if (f & (kVpEyePosition | kVpEyeNormal)) {
        if ((f & kVpBlendOn) && (f & kVpIndexed))
            eye = t.indexedBlendEye;
        else if (f & kVpBlendOn)
            eye = t.blendEye;
        else
            eye = t.eye;
    }
    g_vpDraw.slotEyeFull = eye;
    g_vpDraw.slotPointSizeFull = (f & kVpPointList) ? t.pointSize : VpEmptyStage;
    // One slot serves both colours: the diffuse stage calls the specular stage itself, which is
    // installed directly only when there is no diffuse output.
    g_vpDraw.slotColourFull = (p->outputFormat & 0x40) ? t.diffuseOutput : t.specularOutput;
    g_vpDraw.slotFogFull = (f & kVpFog) ? ((f & kVpFogFloat) ? t.fogSeparate : t.fogInSpecular) : VpEmptyStage;
    if (f & (kVpTexGen | kVpTexTransform))
        g_vpDraw.slotTexFull = t.texCoordProcess;
    else if (VpOutputTexSets(p))
        g_vpDraw.slotTexFull = t.texCoordCopy;
    else
        g_vpDraw.slotTexFull = VpEmptyStage2;
    InstallSecondPassSlots();
}

void RunBatch(VpPipeline* p, ULONG batch) {
    VpStageTable& t = g_vpStages;
    // Each slot is read from the table just before its call. A fetch stage such as SecondPassSetup
    // can therefore install the output stages for the same batch. Tweening has to come before the
    // position stage, and clipping before the output stages.
    t.slotFetch(p);
    t.slotTween(p);
    t.slotPosition(p);
    t.slotClip(p, batch);
    t.slotEye(p);
    t.slotPointSize(p);
    t.slotColour(p);
    t.slotFog(p);
    t.slotTex(p, 4);
}

// Moves the output from the staging area into real storage after the
// first batch (or the remainder); `lanes` vertices were processed there.
bool FinishStaging(VpPipeline* p, LayerContext* ctx, ULONG lanes) {
    (void)ctx;
    ULONG size = 0;
    // On failure allocResult is set to 0, which lets the caller tell missing storage from a
    // rejected draw, as both return 2.
    if (!VpAllocateOutput(p, !p->largeTexCoord, &size)) {
        g_vpDraw.allocResult = 0;
        return false;
    }
    ULONG* batch0 = p->outputBase + static_cast<size_t>(p->firstVertex) * p->outputStride;
    std::memcpy(batch0, g_vpDraw.stagingArea, 4ull * lanes * p->outputStride);
    // From now on the stages write into the real output.
    const int64_t shift = reinterpret_cast<intptr_t>(batch0) - reinterpret_cast<intptr_t>(g_vpDraw.stagingArea);
    p->outVertex = VpStep(p->outVertex, shift);
    p->outPointSize = VpStep(p->outPointSize, shift);
    p->outDiffuse = VpStep(p->outDiffuse, shift);
    p->outFog = VpStep(p->outFog, shift);
    p->outSpecular = VpStep(p->outSpecular, shift);
    for (ULONG i = 0; i < kVpTexSets; ++i) p->outTex[i] = VpStep(p->outTex[i], shift);
    p->copyDestination = nullptr;
    // Cleared so that neither a later batch nor the remainder allocates and copies again.
    g_vpDraw.staging = 0;
    return true;
}

// Codes of the live lanes of the last batch; false when rejected.
bool RemainderCodes(VpPipeline* p, ULONG lanes) {
    ULONG codes[4] = {};
    const ULONG flags = g_vpDraw.drawFlags;
    // Starts with all bits set and is ANDed only with live lanes. The unused lanes hold no vertex
    // of this draw and must not affect the result.
    ULONG all = 0xFFFFFFFF;
    if (flags & kSwDrawNearFlags) {
        for (ULONG k = 0; k < lanes; ++k) {
            const ULONG flag = g_vpRegs.clip[2].v[k] < 0.0f ? 1u : 0u;
            *g_vpDraw.nearCursor++ = flag;
            g_vpDraw.nearAny |= flag;
            all &= flag;
        }
    } else {
        ViewAndPlaneCodes(p, codes);
        if (flags & kSwDrawGuardBand) {
            GuardBand(p, codes);
            // Index of the first leftover vertex: with 10 vertices it is 8, so the two lanes go to
            // outcodes 8 and 9.
            const ULONG base = p->vertexCount & ~3u;
            for (ULONG k = 0; k < lanes; ++k) {
                g_vpDraw.guardOr |= codes[k];
                g_vpDraw.outcodes[base + k] = codes[k];
            }
        }
        for (ULONG k = 0; k < lanes; ++k) all &= codes[k];
    }
    // Point lists are rejected on bits 4 and 5 only. Points that share just another bit, such as
    // bit 0, are still processed.
    if (IsPointList(p) && !(flags & kSwDrawNearFlags)) all &= kRejectPoints;
    // Joins the leftover vertices to the batches before them. If the batches left 1 and the lanes
    // have codes 1 and 3, the AND stays 1 and the draw is rejected.
    g_vpDraw.andCodes &= all;
    if (IsPointList(p) && !(flags & kSwDrawNearFlags)) g_vpDraw.andCodes &= kRejectPoints;
    return g_vpDraw.andCodes == 0;
}

// One to three vertices: 1 done, 0 rejected.
ULONG Remainder(VpPipeline* p, ULONG lanes) {
    VpStageTable& t = g_vpStages;
    // The first pass may have ended with the output slots empty or the set-up still pending. This
    // path fetches in full, so the real output stages must be in place first.
    if (t.slotFetch == SecondPassSetup || p->positionsOnly) {
        InstallSecondPassSlots();
        p->positionsOnly = 0;
    }
    // The colour copies read only the live lanes too.
    g_vpFetchLanes = lanes;
    g_vpStages.fullFetch(p);
    t.slotTween(p);
    t.slotPosition(p);
    // Takes the place of the clip slot, which works on four lanes. Testing here spares a rejected
    // draw the remaining stages.
    if (!RemainderCodes(p, lanes)) {
        g_vpFetchLanes = 4;
        return 0;
    }
    t.slotEye(p);
    t.slotPointSize(p);
    t.slotColour(p);
    t.slotFog(p);
    t.slotTex(p, lanes);
    g_vpFetchLanes = 4;
    return 1;
}

// Final test for vertex counts that are a multiple of four; otherwise RemainderCodes decides.
bool Rejected(const VpPipeline* p) {
    ULONG acc = g_vpDraw.andCodes;
    if (!(g_vpDraw.drawFlags & kSwDrawNearFlags) && IsPointList(p)) acc &= kRejectPoints;
    return acc != 0;
}

}  // namespace

ULONG VpBindVertexStreams(VpPipeline* p) {
    // Cursors start one batch before the first vertex, so the fetch must step forward before
    // anything is read. With firstVertex 10 and a stride of 6 words the offset is 6 x 4 x 6 = 144
    // bytes. The value is signed because it goes below zero for a firstVertex under 4.
    const int64_t back = static_cast<int64_t>(p->firstVertex) - 4;
    for (VpStream& s : p->stream) s.current = VpStep(s.base, back * 4 * s.stride);
    const ULONG sets = VpInputTexSets(p);
    for (ULONG i = 0; i < sets; ++i) p->texCurrent[i] = VpStep(p->texBase[i], back * 4 * p->texStride[i]);

    VpRegisterFile& r = g_vpRegs;
    const ULONG f = p->flags;
    // Null marks an input the layout lacks, so pointers from an earlier binding have to be cleared
    // before registers are handed out.
    r.weight[0] = r.weight[1] = r.weight[2] = nullptr;
    r.blendIndex = r.pointSize = nullptr;
    for (auto& c : r.normal) c = nullptr;
    for (auto& c : r.position2) c = nullptr;
    for (auto& c : r.normal2) c = nullptr;
    for (auto& set : r.colour)
        for (auto& c : set) c = nullptr;
    for (auto& set : r.tex)
        for (auto& c : set) c = nullptr;
    // Pool registers 0 to 2 are reserved for the fetched position, which the user-plane test reads
    // directly.
    ULONG next = 3;
    if (f & kVpBlend) TakeN(&next, p->blendCount > kVpMaxBlend ? kVpMaxBlend : p->blendCount, r.weight);
    if (f & kVpBlendIndices) r.blendIndex = Take(&next);
    if ((f & kVpNormal) && p->stream[kVpStreamNormal].base) TakeN(&next, 3, r.normal);
    if (f & kVpPointList) r.pointSize = Take(&next);
    if (f & kVpColour0) TakeN(&next, 4, r.colour[0]);
    if (f & kVpColour1) TakeN(&next, 4, r.colour[1]);
    for (ULONG k = 0; k < sets; ++k) {
        // The input format holds a two-bit size code per texture set from bit 16 up, so set 1 is
        // described by bits 18 and 19.
        if (f & (kVpTexPass0 << k))
            TakeN(&next, VpTexSizeWords(static_cast<ULONG>(p->inputFormat >> (16 + 2 * k))), r.tex[k]);
    }
    if (f & kVpTweenPositions) {
        if (f & kVpSecondPosition) TakeN(&next, 3, r.position2);
        if (f & kVpSecondNormal) TakeN(&next, 3, r.normal2);
    }

    // Colour sources: the registers of the colour each material source names.
    const Hw3DContext* hw = p->context;
    auto source = [&](ULONG rs) -> float* const* {
        const ULONG s = hw->render_state[rs];
        // A source naming a colour without registers yields null, which the alpha output stages
        // take as the sign to use the constant alpha.
        return (s == 1 && r.colour[0][0]) ? r.colour[0] : (s == 2 && r.colour[1][0]) ? r.colour[1] : nullptr;
    };
    float* const* amb = source(kVpRsAmbientSource);
    float* const* emi = source(kVpRsEmissiveSource);
    float* const* dif = source(kVpRsDiffuseSource);
    float* const* spe = source(kVpRsSpecularSource);
    for (ULONG c = 0; c < 3; ++c) {
        p->colour.ambient[c] = amb ? amb[c + 1] : nullptr;
        p->colour.emissive[c] = emi ? emi[c + 1] : nullptr;
    }
    // Colour registers are stored alpha first, while the material arrays want red, green, blue,
    // alpha. Index 3 therefore wraps to register 0: (3 + 1) & 3 = 0.
    for (ULONG c = 0; c < 4; ++c) {
        p->colour.diffuse[c] = dif ? dif[(c + 1) & 3] : nullptr;
        p->colour.specular[c] = spe ? spe[(c + 1) & 3] : nullptr;
    }

    // Output cursors.
    // While staging the stages write one batch into the staging area and
    // only the copy cursor moves; the storage comes after the first batch.
    ULONG* first = VpStep(p->outputBase, back * 4 * p->outputStride);
    if (g_vpDraw.staging) {
        p->copyDestination = nullptr;
        first = g_vpDraw.stagingArea;
    }
    p->outVertex = first;
    const ULONG colourWords = (g_vpDraw.drawFlags & kSwDrawTexCountFromFvf) ? 4 : 1;
    // Fields follow the four position words in a fixed order: point size, diffuse, specular, fog,
    // texture sets. With both colours one word wide and neither point size nor fog, diffuse is at
    // word 4, specular at 5 and the first texture set at 6. Absent fields point at the start of
    // the vertex.
    ULONG at = 4;
    p->outPointSize = p->outDiffuse = p->outSpecular = p->outFog = first;
    if (p->outputFormat & 0x20) p->outPointSize = first + at++;
    if (p->outputFormat & 0x40) {
        p->outDiffuse = first + at;
        at += colourWords;
    }
    if (p->outputFormat & 0x80) {
        p->outSpecular = first + at;
        at += colourWords;
    }
    if (p->outputFormat & 0x2000) p->outFog = first + at++;
    for (ULONG i = 0; i < kVpTexSets; ++i) p->outTex[i] = first;
    const ULONG outSets = VpOutputTexSets(p);
    for (ULONG i = 0; i < outSets; ++i) {
        p->outTex[i] = first + at;
        at += VpTexSizeWords(p->outputFormat >> (16 + 2 * i));
    }
    return 1;
}

void VpClipCodeStage(VpPipeline* p, ULONG batch) {
    ULONG* codes = g_vpRegs.outcode;
    ViewAndPlaneCodes(p, codes);
    g_vpDraw.andCodes &= codes[0] & codes[1] & codes[2] & codes[3];
    if (g_vpDraw.drawFlags & kSwDrawGuardBand) {
        GuardBand(p, codes);
        // The guard-band path stores a code per vertex, four to a batch, in the same numbering the
        // remainder continues.
        ULONG* to = g_vpDraw.outcodes + 4 * batch;
        for (ULONG k = 0; k < 4; ++k) {
            g_vpDraw.guardOr |= codes[k];
            to[k] = codes[k];
        }
    }
    if (g_vpDraw.andCodes) return;
    // An AND that has reached zero cannot become non-zero again, so the stage removes itself. With
    // a guard band it has to stay, since the codes of later vertices are still to be stored.
    if (!(g_vpDraw.drawFlags & kSwDrawGuardBand)) g_vpStages.slotClip = VpEmptyStage2;
    if (p->twoPass) SwitchToFullProcessing(p, batch);
}

// Returns 1 when done and 2 when the draw is rejected or has no output storage.
ULONG VpProcessVertices(VpPipeline* p, LayerContext* ctx) {
    ChooseSlots(p);
    p->positionsOnly = 0;
    // Starting from 0 turns rejection off when clipping is not wanted. With clipping on and no
    // vertices at all, the starting value survives and the draw counts as rejected.
    g_vpDraw.andCodes = (p->flags & kVpClipping) ? 0xFFFF : 0;
    g_vpDraw.allocResult = 1;
    const ULONG batches = p->vertexCount / 4;
    for (ULONG i = 0; i < batches; ++i) {
        RunBatch(p, i);
        // Storage is allocated only once the first batch has been processed in the staging area.
        // For draws of under four vertices the remainder path below does this, and only if they
        // are not rejected.
        if (i == 0 && g_vpDraw.staging && !FinishStaging(p, ctx, 4)) return 2;
    }
    const ULONG rest = p->vertexCount & 3;
    if (rest) {
        if (!Remainder(p, rest)) return 2;
        if (g_vpDraw.staging && !FinishStaging(p, ctx, rest)) return 2;
        return 1;
    }
    if (Rejected(p)) return 2;
    return 1;
}

// Returns 1 when done and 0 when rejected, unlike the single-pass loop. A rejected draw skips the
// output stages for its full batches.
ULONG VpProcessVerticesTwoPass(VpPipeline* p) {
    ChooseSlots(p);
    VpStageTable& t = g_vpStages;
    // Assumes that each full batch must be redone; SwitchToFullProcessing lowers the number when a
    // batch clears the AND.
    p->redoBatches = p->vertexCount / 4;
    g_vpDraw.andCodes = 0xFFFF;
    // Has to follow ChooseSlots, which installs the full set. The real choices remain saved in
    // g_vpDraw for SecondPassSetup.
    t.slotFetch = t.positionFetch;
    t.slotEye = t.slotPointSize = t.slotColour = t.slotFog = VpEmptyStage;
    t.slotTex = VpEmptyStage2;
    p->positionsOnly = 1;
    const ULONG batches = p->vertexCount / 4;
    for (ULONG i = 0; i < batches; ++i) RunBatch(p, i);
    // No batch cleared the AND, yet the draw may still be visible through its leftover vertices
    // or, for point lists, because only bits outside kRejectPoints survived. The set-up is left
    // pending for that case.
    if (p->twoPass) {
        p->twoPass = 0;
        t.slotFetch = SecondPassSetup;
    }
    const ULONG rest = p->vertexCount & 3;
    if (rest) {
        if (!Remainder(p, rest)) return 0;
    } else if (Rejected(p)) {
        return 0;
    }
    // Second pass over the batches processed for positions only.
    if (p->redoBatches) {
        // Moves the input and output cursors back to one batch before the first vertex, as the
        // first pass has advanced them.
        VpBindVertexStreams(p);
        t.slotFetch = SecondPassSetup;
        // Position and clip stages are left out because the first pass has already done them for
        // these batches. Tweening runs again, since the full fetch reloads the registers that the
        // eye stage depends on.
        for (ULONG i = 0; i < p->redoBatches; ++i) {
            t.slotFetch(p);
            t.slotTween(p);
            t.slotEye(p);
            t.slotPointSize(p);
            t.slotColour(p);
            t.slotFog(p);
            t.slotTex(p, 4);
        }
    }
    return 1;
}
