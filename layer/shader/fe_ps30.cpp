// The ps_3_0 handler set. Its records are those of the shared handlers of
// the same name (SUB as s0 + (-1 x s1), TEXKILL through the destination
// mapper, the closers through ScFeFlowNeedsClose), so each forwards.
#include "layer/shader/fe_front.h"

#define FE_FORWARD(name) \
    ULONG ScFeP30##name(void* r, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return ScFe##name(r, s, n, fe); }
FE_FORWARD(Nop) FE_FORWARD(Mov) FE_FORWARD(Add) FE_FORWARD(Sub) FE_FORWARD(Mad) FE_FORWARD(Mul) FE_FORWARD(Dp3)
FE_FORWARD(Dp4) FE_FORWARD(Cmp) FE_FORWARD(Lrp) FE_FORWARD(Rcp) FE_FORWARD(Rsq) FE_FORWARD(Min) FE_FORWARD(Max)
FE_FORWARD(Exp) FE_FORWARD(Log) FE_FORWARD(Frc) FE_FORWARD(Dsx) FE_FORWARD(Dsy) FE_FORWARD(Abs) FE_FORWARD(Setp)
FE_FORWARD(M4x4) FE_FORWARD(M4x3) FE_FORWARD(M3x4) FE_FORWARD(M3x3) FE_FORWARD(M3x2) FE_FORWARD(Pow)
FE_FORWARD(Crs) FE_FORWARD(Nrm) FE_FORWARD(Dp2Add) FE_FORWARD(SinCos) FE_FORWARD(TexKill) FE_FORWARD(Call)
FE_FORWARD(CallNz) FE_FORWARD(If) FE_FORWARD(Ifc) FE_FORWARD(Else) FE_FORWARD(Loop) FE_FORWARD(Rep)
FE_FORWARD(Break) FE_FORWARD(BreakC) FE_FORWARD(BreakP) FE_FORWARD(Ret) FE_FORWARD(Label) FE_FORWARD(EndIf)
FE_FORWARD(EndLoop) FE_FORWARD(EndRep) FE_FORWARD(TexLdd) FE_FORWARD(TexLdl)
#undef FE_FORWARD

ULONG ScFeP30Tex(void* r, ScFeCompileState* s, ScFeInstNode* n, ScFrontEnd* fe) { return ScFePs2Tex(r, s, n, fe); }
