// Attribute fetch and tween stages: one batch of four vertices from the
// interleaved streams into the four-lane registers.
#include <cstring>

#include "layer/vertexpipe/vp_kit.h"
#include "layer/vertexpipe/vp_packed.h"
#include "layer/vertexpipe/vp_pipeline.h"
#include "layer/vertexpipe/vp_internal.h"

namespace {

// Fills the four-lane registers in g_vpRegs from the vertex streams, one batch of four vertices
// per call, and moves the output cursors along with them. VpFetchAttributes reads what the flags
// ask for, while VpFetchPositions reads positions and blend data and merely steps the other
// cursors. A cursor is stepped before it is read, so it has to start one batch before the first
// vertex. VpTweenAttributes then works in place on the fetched registers and must follow a fetch.
inline const float* Word(const UCHAR* p, ULONG word) { return reinterpret_cast<const float*>(p) + word; }

// Advances the cursor by four vertices.
inline const UCHAR* Advance(VpStream& s) {
    // Strides count 4-byte words, so four vertices span 16 * stride bytes: a stride of 8 moves the
    // cursor by 128. The ll constant makes the product 64-bit.
    s.current = VpStep(s.current, 16ll * s.stride);
    return s.current;
}

// Words 0 .. n-1 of the four vertices at `at` into registers r[0..n-1];
// lanes from g_vpFetchLanes on (the last, partial batch) get zeros and
// nothing is read for them.
inline void Read(const UCHAR* at, ULONG stride, ULONG n, float* const* r) {
    for (ULONG k = 0; k < 4; ++k) {
        if (k >= g_vpFetchLanes) {
            for (ULONG c = 0; c < n; ++c) r[c][k] = 0.0f;
            continue;
        }
        const UCHAR* v = at + 4ull * stride * k;
        for (ULONG c = 0; c < n; ++c) std::memcpy(&r[c][k], Word(v, c), 4);
    }
}

void ReadPosition(VpPipeline* p) {
    VpStream& s = p->stream[kVpStreamPosition];
    float* r[3] = {g_vpRegs.pool[0].v, g_vpRegs.pool[1].v, g_vpRegs.pool[2].v};
    Read(Advance(s), s.stride, 3, r);
}

// Stores blendCount weights per vertex. The last matrix has no stored weight, since the blend
// stage derives it as 1 minus the sum of the others.
void ReadWeightsAndIndices(VpPipeline* p) {
    VpStream& w = p->stream[kVpStreamWeights];
    const UCHAR* at = Advance(w);
    // A count outside 1 to kVpMaxBlend reads no weights, but the cursor has already moved.
    if (p->blendCount >= 1 && p->blendCount <= kVpMaxBlend) Read(at, w.stride, p->blendCount, g_vpRegs.weight);
    if (p->flags & kVpBlendIndices) {
        VpStream& i = p->stream[kVpStreamIndices];
        // One word per vertex carries the matrix indices. It is copied bit for bit through a float
        // register, and the indexed blend stage takes it apart byte by byte.
        Read(Advance(i), i.stride, 1, &g_vpRegs.blendIndex);
    }
}

constexpr float kInv255 = 1.0f / 255.0f;

// Colour word (blue, green, red, alpha bytes from the lowest address) into
// the alpha word and red, green, blue.
void ReadColour(VpStream& s, float* const* r) {
    // Reads at the cursor without moving it, so the caller must have advanced the stream first.
    const UCHAR* at = s.current;
    for (ULONG k = 0; k < 4; ++k) {
        ULONG c = 0;
        if (k < g_vpFetchLanes) std::memcpy(&c, at + 4ull * s.stride * k, 4);
        // Alpha stays as raw bits in the top byte and is not converted to a float. The word
        // 0x80FF4000 gives 0x80000000 in r[0], red 1.0, green 64 / 255 = 0.251 and blue 0.
        const ULONG alpha = c & 0xFF000000u;
        std::memcpy(&r[0][k], &alpha, 4);
        // The two forms can differ in the last bit, because 1 / 255 is itself rounded before the
        // multiplication.
        if (g_vpColourByMultiply) {
            r[1][k] = static_cast<float>((c >> 16) & 0xFF) * kInv255;
            r[2][k] = static_cast<float>((c >> 8) & 0xFF) * kInv255;
            r[3][k] = static_cast<float>(c & 0xFF) * kInv255;
        } else {
            r[1][k] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
            r[2][k] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
            r[3][k] = static_cast<float>(c & 0xFF) / 255.0f;
        }
    }
}

// Output cursors by four output vertices.
void AdvanceOutputs(VpPipeline* p) {
    const int64_t step = 16ll * p->outputStride;
    // With staging on, only the copy destination moves; the per-attribute output cursors keep
    // their place from batch to batch.
    if (g_vpDraw.staging) {
        p->copyDestination = VpStep(p->copyDestination, step);
        return;
    }
    p->outVertex = VpStep(p->outVertex, step);
    p->outPointSize = VpStep(p->outPointSize, step);
    p->outDiffuse = VpStep(p->outDiffuse, step);
    p->outFog = VpStep(p->outFog, step);
    p->outSpecular = VpStep(p->outSpecular, step);
    const ULONG sets = VpOutputTexSets(p);
    for (ULONG i = 0; i < sets; ++i) p->outTex[i] = VpStep(p->outTex[i], step);
}

}  // namespace

ULONG g_vpFetchLanes = 4;

// Bits 8-11 of the format hold the number of texture sets, capped at kVpTexSets so that loops over
// the result stay within the per-set arrays.
ULONG VpInputTexSets(const VpPipeline* p) {
    const ULONG n = static_cast<ULONG>((p->inputFormat >> 8) & 0xF);
    return n > kVpTexSets ? kVpTexSets : n;
}
ULONG VpOutputTexSets(const VpPipeline* p) {
    const ULONG n = (p->outputFormat >> 8) & 0xF;
    return n > kVpTexSets ? kVpTexSets : n;
}
// Maps a 2-bit size code to a word count, code 0 meaning two words and code 3 meaning one. The
// mask keeps the lookup inside the table.
ULONG VpTexSizeWords(ULONG code) {
    static const ULONG kWords[4] = {2, 3, 4, 1};
    return kWords[code & 3];
}

void VpFetchAttributes(VpPipeline* p) {
    const ULONG f = p->flags;
    ReadPosition(p);
    if (f & (kVpTweenPositions | kVpTweenNormals)) {
        if (f & kVpSecondPosition) {
            VpStream& s = p->stream[kVpStreamPosition2];
            Read(Advance(s), s.stride, 3, g_vpRegs.position2);
        }
        if (f & kVpSecondNormal) {
            VpStream& s = p->stream[kVpStreamNormal2];
            Read(Advance(s), s.stride, 3, g_vpRegs.normal2);
        }
    }
    if (f & kVpBlendOn) ReadWeightsAndIndices(p);
    if ((f & kVpNormal) && !p->noNormal && g_vpRegs.normal[0]) {
        VpStream& s = p->stream[kVpStreamNormal];
        Read(Advance(s), s.stride, 3, g_vpRegs.normal);
    }
    if (f & kVpPointSizeInput) {
        VpStream& s = p->stream[kVpStreamPointSize];
        Read(Advance(s), s.stride, 1, &g_vpRegs.pointSize);
    }
    // Both colour cursors move whether or not the colour is read, and ReadColour depends on this
    // step having been done.
    Advance(p->stream[kVpStreamDiffuse]);
    if (f & kVpColour0) ReadColour(p->stream[kVpStreamDiffuse], g_vpRegs.colour[0]);
    Advance(p->stream[kVpStreamSpecular]);
    if (f & kVpColour1) ReadColour(p->stream[kVpStreamSpecular], g_vpRegs.colour[1]);
    const ULONG sets = VpInputTexSets(p);
    for (ULONG i = 0; i < sets; ++i) {
        // Steps even when the set's pass flag is clear, so every set's cursor stays on the same
        // batch.
        p->texCurrent[i] = VpStep(p->texCurrent[i], 16ll * p->texStride[i]);
        if (f & (kVpTexPass0 << i)) {
            // Size codes start at bit 16, two bits per set. A format of 0x00010200 has two sets:
            // set 0 has code 1, three words, and set 1 has code 0, two words.
            const ULONG code = static_cast<ULONG>(p->inputFormat >> (16 + 2 * i)) & 3;
            Read(p->texCurrent[i], p->texStride[i], VpTexSizeWords(code), g_vpRegs.tex[i]);
        }
    }
    AdvanceOutputs(p);
}

// Leaves the normal, point size, colour and texture registers unfilled, so later stages must not
// expect this batch's values there. Their cursors still step, as do the outputs.
void VpFetchPositions(VpPipeline* p) {
    const ULONG f = p->flags;
    ReadPosition(p);
    if (f & kVpSecondPosition) {
        VpStream& s = p->stream[kVpStreamPosition2];
        Read(Advance(s), s.stride, 3, g_vpRegs.position2);
    }
    if (f & kVpBlendOn) ReadWeightsAndIndices(p);
    if ((f & kVpNormal) && !p->noNormal) Advance(p->stream[kVpStreamNormal]);
    if (f & (kVpTweenPositions | kVpTweenNormals)) {
        if (f & kVpSecondNormal) Advance(p->stream[kVpStreamNormal2]);
    }
    if (f & kVpPointSizeInput) Advance(p->stream[kVpStreamPointSize]);
    Advance(p->stream[kVpStreamDiffuse]);
    Advance(p->stream[kVpStreamSpecular]);
    const ULONG sets = VpInputTexSets(p);
    for (ULONG i = 0; i < sets; ++i) p->texCurrent[i] = VpStep(p->texCurrent[i], 16ll * p->texStride[i]);
    AdvanceOutputs(p);
}

void VpTweenAttributes(VpPipeline* p) {
    float t = 0;
    // The render state holds the float's bits in an integer word, so they are copied rather than
    // converted.
    std::memcpy(&t, &p->context->render_state[kVpRsTweenFactor], 4);
    if (p->flags & kVpTweenPositions)
        Lane4Lerp3(g_vpRegs.pool[0].v, g_vpRegs.pool[1].v, g_vpRegs.pool[2].v, &t, g_vpRegs.position2[0],
                   g_vpRegs.position2[1], g_vpRegs.position2[2]);
    // Normals are tweened only when both register sets exist, and not in a positions-only run,
    // where VpFetchPositions loads no normals.
    if ((p->flags & kVpTweenNormals) && !p->positionsOnly && g_vpRegs.normal[0] && g_vpRegs.normal2[0])
        Lane4Lerp3(g_vpRegs.normal[0], g_vpRegs.normal[1], g_vpRegs.normal[2], &t, g_vpRegs.normal2[0],
                   g_vpRegs.normal2[1], g_vpRegs.normal2[2]);
}
