// The fragment program grammar: a recursive-descent parser over the
// fragment scanner's tokens that builds the compiler's symbols and
// instructions, and the fragment register assignment run after the END.
#pragma once
#include "OpenGLCore/program/pc_core.h"

// 0 accepted, 1 an error recorded in the compiler's scan state.
int __glArbFpParse(ProgramCompiler* pc);
// Installs the fragment language (parser and scanner restart).
void __glArbFpInstall();
