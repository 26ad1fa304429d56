// The scanners of ARB vertex and fragment program strings. Each turns the
// compiler's text into the tokens of its grammar: keywords (only when a
// delimiter follows), identifiers, integers, floats, component selectors
// and single characters, with the start conditions INITIAL, MEMBER (after a
// '.' before a member keyword) and COMPONENTS (after a '.' before a
// selector), and line and column counters for the error positions.
#pragma once
#include <cstdint>

#include "OpenGLCore/program/pc_core.h"

struct SourceLocation {
    int32_t timestamp;
    int32_t first_line;
    int32_t first_column;
    int32_t last_line;
    int32_t last_column;
    int32_t text;
};

// The value of a token: identifiers and selectors carry their text (valid
// until the next call), integers their value, floats their value.
struct PcTokenValue {
    const char* text;
    int32_t integer;
    float real;
};

// Vertex token codes.
enum : int {
    kVpEnd = 257, kVpOption = 258, kVpArl = 259, kVpAbs, kVpFlr, kVpFrc, kVpLit, kVpMov, kVpEx2, kVpExp, kVpLg2,
    kVpLog, kVpRcp, kVpRsq, kVpPow, kVpAdd, kVpDp3, kVpDp4, kVpDph, kVpDst, kVpMax, kVpMin, kVpMul, kVpSge,
    kVpSlt, kVpSub, kVpXpd, kVpMad, kVpSwz, kVpAttrib = 286, kVpVertex = 287, kVpParam = 297, kVpState = 298,
    kVpProgram = 332, kVpResult = 335, kVpTemp = 339, kVpAddress = 340, kVpOutput = 341, kVpAlias = 342,
    kVpIdent = 343, kVpInteger = 344, kVpFloat = 345, kVpSelector = 346, kVpDotDot = 347,
};

// Fragment token codes.
enum : int {
    kFpOption = 257, kFpAttrib = 258, kFpParam = 259, kFpTemp = 260, kFpOutput = 261, kFpAlias = 262, kFpEnd = 263,
    kFpFragment = 264, kFpProgram = 271, kFpState = 274, kFpTexture = 300, kFpResult = 306, kFpTex = 363,
    kFpSelector = 377, kFpIdent = 378, kFpInteger = 379, kFpFloat = 380, kFpDotDot = 381,
};

// Start conditions.
constexpr int kScanInitial = 0, kScanMember = 1, kScanComponents = 2;

// The longest token the scanner holds (its 16 KB buffer less the text it
// examines after a token); a longer one fails the compile.
constexpr uint32_t kScanBufferBytes = 16384;

// Next token, 0 at the end of the text (or after a token too long to hold,
// with the compiler's error set).
int __glArbVpLex(PcTokenValue* value, SourceLocation* location, ProgramCompiler* pc);
int __glArbFpLex(PcTokenValue* value, SourceLocation* location, ProgramCompiler* pc);
// Empty the buffer, INITIAL, line and column 0; the buffer is made on first use.
void __glArbVpScanRestart(ProgramCompiler* pc);
void __glArbFpScanRestart(ProgramCompiler* pc);
// The current start condition (for tests of the condition changes).
int __glPcScanCondition(const ProgramCompiler* pc);
