// The ps_3_0 handler set. Its records are those of the shared handlers of
// the same name (SUB as s0 + (-1 x s1), TEXKILL through the destination
// mapper, the closers through ScFeFlowNeedsClose), so each forwards.
#include "layer/shader/frontend/fe_front.h"

namespace {
ULONG ScFeTex(void* r, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return ScFePs2Tex(r, s, n, fe); }
}  // namespace

#define FE_FORWARD(name) \
    ULONG ScFeP30##name(void* r, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return ScFe##name(r, s, n, fe); }
FE_HANDLERS_PS30(FE_FORWARD)
#undef FE_FORWARD
