// The declaration record of the current vertex layout of the shader
// objects: the layout's format word (with its second-position, second-normal
// and blend-index bits) and one element per data element, named by usage.
#include "layer/shader/objects/shader_objects.h"
#include "layer/shader/objects/vertex_layout.h"
#include "layer/vertexpipe/vp_pipeline.h"

namespace {

// The pipeline's slot code of an element; false for usages it does not read.
bool SlotOf(const VertexElement& e, UCHAR* slot) {
    switch (e.usage) {
    case kUsagePosition: *slot = e.usage_index == 0 ? 0 : 15; return e.usage_index <= 1;
    case kUsageBlendWeight: *slot = 1; return e.usage_index == 0;
    case kUsageBlendIndices: *slot = 2; return e.usage_index == 0;
    case kUsageNormal: *slot = e.usage_index == 0 ? 3 : 16; return e.usage_index <= 1;
    case kUsagePointSize: *slot = 4; return e.usage_index == 0;
    case kUsageColor: *slot = e.usage_index == 0 ? 5 : 6; return e.usage_index <= 1;
    case kUsageTexCoord: *slot = static_cast<UCHAR>(7 + e.usage_index); return e.usage_index < kVpTexSets;
    default: return false;
    }
}

}  // namespace

bool VpDeclFromCurrentLayout(Hw3DContext* hw) {
    const VertexLayout* l = hw ? ScInputLayout(hw) : nullptr;
    if (!l || !(l->flags & kLayoutDecoded)) return false;
    Hw3DVertexDecl& d = hw->vp_decl;
    d = Hw3DVertexDecl{};
    d.input_format = l->derived_code;
    const ULONG count = l->element_count < kLayoutMaxElements ? l->element_count : kLayoutMaxElements;
    for (ULONG i = 0; i < count && d.element_count < kHw3DDeclElements; ++i) {
        const VertexElement& e = l->element[i];
        UCHAR slot = 0;
        if (e.filler || !SlotOf(e, &slot)) continue;
        d.element[d.element_count++] = {e.stream, 0, slot, 0, e.offset};
    }
    return true;
}
