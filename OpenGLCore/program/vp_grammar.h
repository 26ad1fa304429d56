// The vertex program grammar: a recursive-descent parser over the vertex
// scanner's tokens that builds the compiler's symbols and instructions, and
// the vertex register assignment run when the program's END is reached.
#pragma once
#include "OpenGLCore/program/pc_core.h"

// 0 accepted, 1 an error recorded in the compiler's scan state.
int __glArbVpParse(ProgramCompiler* pc);
// Installs the vertex language (parser and scanner restart).
void __glArbVpInstall();
