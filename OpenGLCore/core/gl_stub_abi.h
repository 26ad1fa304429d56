// The offset of the dispatch selector inside the GL context, shared by the
// entry stubs (assembler) and the context's layout (checked there).
#pragma once
#if defined(__i386__)
#define GL_CONTEXT_SELECTOR_OFFSET 13088
#else
#define GL_CONTEXT_SELECTOR_OFFSET 13324
#endif
