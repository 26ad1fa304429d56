// The two program-string scanners over one buffer of the compiler's text.
#include "OpenGLCore/program/pc_scan.h"

#include <charconv>
#include <climits>
#include <iterator>
#include <cstring>

#include "OpenGLCore/program/pc_scan_tables.h"

namespace {

using pc_scan_tables::Keyword;

// Turns program text into tokens, one per call of the vertex or fragment lexer. Peek pulls text
// from the compiler in pieces, the shared helpers measure a token as a length from the current
// position, and the Emit functions copy it out and advance. The start condition, kept in the
// scanner between calls, decides what a word after a '.' may be. The scanner hangs off the
// ProgramCompiler, and a restart has to come before the first token of a text. Look-ahead that
// does not fit sets an overflow flag, which ends the text and fails the compile.
constexpr uint32_t kReadChunk = 8192;

// The unread text is buf from pos up to end. Peek may slide it down to offset 0, so code keeps
// offsets relative to pos and no pointer into buf across a Peek.
struct Scanner {
    char buf[kScanBufferBytes + 2];
    uint32_t pos;
    uint32_t end;
    bool eof;
    bool overflow;
    int cond;
    int32_t line;
    int32_t column;
    // A copy apart from buf, so a token's text stays put when the buffer moves. Peek holds at most
    // 16383 characters, so the longest token and its closing NUL just fit.
    char token[kScanBufferBytes];
};

// Makes the scanner on first use and gives null if the allocation fails, in which case the next
// call tries again. It sets no field; Restart does that.
Scanner* StateOf(ProgramCompiler* pc) {
    if (!pc->scan.scanner) pc->scan.scanner = __glPcHeapAlloc(sizeof(Scanner));
    return static_cast<Scanner*>(pc->scan.scanner);
}

void Restart(ProgramCompiler* pc) {
    Scanner* s = StateOf(pc);
    if (!s) return;
    s->pos = s->end = 0;
    s->buf[0] = s->buf[1] = '\0';
    s->eof = false;
    s->overflow = false;
    s->cond = kScanInitial;
    s->line = 0;
    s->column = 0;
}

// The character i places ahead, -1 at the end of the text or when the
// buffer cannot hold that much look-ahead (overflow is then set).
int Peek(ProgramCompiler* pc, Scanner* s, uint32_t i) {
    // One read may bring fewer characters than asked for, so the loop goes on until offset i is in
    // the buffer or a read of 0 marks the end.
    while (s->pos + i >= s->end) {
        if (s->eof) return -1;
        if (s->pos) {  // keep only what the current token still needs
            std::memmove(s->buf, s->buf + s->pos, s->end - s->pos);
            s->end -= s->pos;
            s->pos = 0;
        }
        // pos is 0 here. With end at 10000 the next read asks for 6383 characters rather than
        // 8192; with end at 16383 nothing is left and the look-ahead fails.
        const uint32_t room = kScanBufferBytes - 1 - s->end;
        if (room == 0) {
            s->overflow = true;
            return -1;
        }
        const uint32_t got = __glPcReadInput(pc, s->buf + s->end, room < kReadChunk ? room : kReadChunk);
        if (got == 0) s->eof = true;
        s->end += got;
    }
    return static_cast<unsigned char>(s->buf[s->pos + i]);
}

bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsIdentStart(int c) { return IsLetter(c) || c == '_' || c == '$'; }
bool IsIdent(int c) { return IsIdentStart(c) || IsDigit(c); }
// The end of the text (-1) is no delimiter, so a keyword or selector that stops exactly there is
// not recognised: END as the last three characters comes back as an identifier.
bool IsDelim(int c) { return c >= 0 && !IsIdent(c); }
bool IsWs(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// strchr also finds the NUL that closes the list, so a 0 character has to be ruled out.
bool IsPunct(int c) { return c >= 0 && std::strchr("+,-;=[]{}", c) && c != 0; }
bool IsXyzw(int c) { return c == 'x' || c == 'y' || c == 'z' || c == 'w'; }
bool IsRgba(int c) { return c == 'r' || c == 'g' || c == 'b' || c == 'a'; }

// The predicate must reject -1, or the loop would not stop at the end of the text.
uint32_t Run(ProgramCompiler* pc, Scanner* s, uint32_t from, bool (*in)(int)) {
    uint32_t n = from;
    while (in(Peek(pc, s, n))) ++n;
    return n - from;
}

bool Matches(ProgramCompiler* pc, Scanner* s, uint32_t at, const char* text) {
    for (uint32_t i = 0; text[i]; ++i)
        if (Peek(pc, s, at + i) != static_cast<unsigned char>(text[i])) return false;
    return true;
}

// The code of the keyword that is exactly the len characters at the
// position, or 0.
int KeywordOf(Scanner* s, uint32_t len, const Keyword* table, size_t count) {
    // The length test keeps "light" from matching "lightmodel". The buffer is compared directly,
    // so Peek must already have loaded the len characters.
    for (size_t k = 0; k < count; ++k)
        if (std::strlen(table[k].text) == len && std::memcmp(s->buf + s->pos, table[k].text, len) == 0)
            return table[k].code;
    return 0;
}

// The length of an exponent (E or e, an optional sign, digits) at offset i, or 0.
uint32_t ExponentAt(ProgramCompiler* pc, Scanner* s, uint32_t i) {
    const int c = Peek(pc, s, i);
    if (c != 'e' && c != 'E') return 0;
    // For "e+5" n is 2 after the sign and the result is 3. "e+" without digits gives 0, which
    // keeps the letter out of the number.
    uint32_t n = 1;
    const int sign = Peek(pc, s, i + n);
    if (sign == '+' || sign == '-') ++n;
    const uint32_t digits = Run(pc, s, i + n, IsDigit);
    return digits ? n + digits : 0;
}

// The length of the optional digits and exponent after a '.' at offset i.
uint32_t FractionAt(ProgramCompiler* pc, Scanner* s, uint32_t i) {
    // The point itself counts as 1: ".5e3" gives 2 and then 4, and the point of "1." gives 1.
    uint32_t n = 1 + Run(pc, s, i + 1, IsDigit);
    return n + ExponentAt(pc, s, i + n);
}

// Whether "..", optional white space and a digit follow at offset i.
bool RangeFollows(ProgramCompiler* pc, Scanner* s, uint32_t i) {
    if (Peek(pc, s, i) != '.' || Peek(pc, s, i + 1) != '.') return false;
    uint32_t n = i + 2;
    while (IsWs(Peek(pc, s, n))) ++n;
    return IsDigit(Peek(pc, s, n));
}

void Skip(Scanner* s, uint32_t len, int32_t column_step) {
    s->pos += len;
    s->column += column_step;
}

// A comment: skipped up to (not including) the next CR or LF without
// holding it in the buffer, however long it is. Returns its length.
uint32_t SkipComment(ProgramCompiler* pc, Scanner* s) {
    uint32_t n = 0;
    for (int c; (c = Peek(pc, s, 0)) >= 0 && c != '\r' && c != '\n';) {
        ++s->pos;
        ++n;
    }
    return n;
}

int EndOfText(ProgramCompiler* pc, Scanner* s);

// Takes len characters at the position as one token and records where it starts. On overflow it
// returns 0 instead of the code, so callers that go on to convert s->token test for that first.
int Emit(ProgramCompiler* pc, Scanner* s, uint32_t len, int code, PcTokenValue* value, SourceLocation* loc) {
    if (s->overflow) return EndOfText(pc, s);  // the token did not fit
    std::memcpy(s->token, s->buf + s->pos, len);
    s->token[len] = '\0';
    // Only the compiler's copy is cut to this length; value->text has the whole token.
    const uint32_t keep = len < kPcTokenTextBytes - 1 ? len : kPcTokenTextBytes - 1;
    if (pc->scan.token_text) {
        std::memcpy(pc->scan.token_text, s->token, keep);
        pc->scan.token_text[keep] = '\0';
    }
    if (loc) {
        loc->first_line = s->line;
        loc->first_column = s->column;
        loc->last_line = s->line;
        // One past the last character: a token of three characters at column 4 spans 4 to 7.
        loc->last_column = s->column + static_cast<int32_t>(len);
    }
    pc->scan.line = s->line;
    pc->scan.column = s->column;
    s->column += static_cast<int32_t>(len);
    s->pos += len;
    if (value) {
        value->text = s->token;
        value->integer = 0;
        value->real = 0;
    }
    return code;
}

int EmitInteger(ProgramCompiler* pc, Scanner* s, uint32_t len, int code, PcTokenValue* value, SourceLocation* loc) {
    if (Emit(pc, s, len, code, value, loc) == 0) return 0;
    // Decimal value; beyond 32 bits it stays at the largest one.
    int64_t v = 0;
    // Stopping once v passes INT32_MAX keeps v within eleven digits, far inside 64 bits.
    // 2147483648 is read in full and then stored as 2147483647.
    for (uint32_t i = 0; i < len && v <= INT32_MAX; ++i) v = v * 10 + (s->token[i] - '0');
    if (value) value->integer = v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
    return code;
}

int EmitFloat(ProgramCompiler* pc, Scanner* s, uint32_t len, int code, PcTokenValue* value, SourceLocation* loc) {
    if (Emit(pc, s, len, code, value, loc) == 0) return 0;
    // Starts at 0 because from_chars leaves it unwritten when the number is out of range.
    double d = 0;
    std::from_chars(s->token, s->token + len, d);
    if (value) value->real = static_cast<float>(d);
    return code;
}

// What every start condition does with line ends and unmatched characters.
void SkipOther(Scanner* s, int c, bool fragment) {
    // Lines are counted at LF in both languages, but the column goes back to 0 at LF in vertex
    // text and at CR in fragment text.
    if (c == '\n') {
        ++s->line;
        if (!fragment) s->column = 0;
    } else if (c == '\r') {
        if (fragment) s->column = 0;
    } else if (fragment && s->cond == kScanInitial) {
        ++s->column;  // any other character but a line feed
    }
    ++s->pos;
}

// The end of the text: the scanner restarts on nothing, so a later call
// begins on an empty buffer.
int EndOfText(ProgramCompiler* pc, Scanner* s) {
    if (s->overflow) __glPcSetError(pc, kPcErrSilent);  // a token longer than the buffer fails the compile
    // Carried across the restart so that an error raised at the end of the text still has a
    // position.
    const int32_t line = s->line, column = s->column;
    Restart(pc);
    // Further calls return 0 without reading any input until the next restart clears this.
    s->eof = true;
    s->line = line;
    s->column = column;
    return 0;
}

// Whether the letters at offset i form a selector of the set (one to four
// letters of `in`, then a delimiter); returns their count or 0.
uint32_t SelectorAt(ProgramCompiler* pc, Scanner* s, uint32_t i, bool (*in)(int)) {
    const uint32_t n = Run(pc, s, i, in);
    // "xyzw;" gives 4, while "xyzwx;" is too long and "xy1;" has no delimiter after the letters,
    // so both give 0.
    return n >= 1 && n <= 4 && IsDelim(Peek(pc, s, i + n)) ? n : 0;
}


// The scanner of a compilation; a failed allocation fails the compile.
Scanner* Current(ProgramCompiler* pc) {
    Scanner* s = StateOf(pc);
    if (!s) __glPcSetError(pc, kPcErrSilent);
    return s;
}

// Digits followed by '.': an integer before a range or a selector, else a
// float with its fraction and exponent.
int DigitsThenPoint(ProgramCompiler* pc, Scanner* s, uint32_t d, int int_code, int float_code, PcTokenValue* value,
                    SourceLocation* loc) {
    // "0..3" gives the integer 0 and leaves "..", and "1.x" gives the integer 1 and leaves ".x".
    // Without these tests the first point would go into the number.
    if (RangeFollows(pc, s, d) || IsXyzw(Peek(pc, s, d + 1))) return EmitInteger(pc, s, d, int_code, value, loc);
    return EmitFloat(pc, s, d + FractionAt(pc, s, d), float_code, value, loc);
}

// A '.' before a '.' (the range token) or a digit (a float).
int PointToken(ProgramCompiler* pc, Scanner* s, int dotdot_code, int float_code, PcTokenValue* value,
               SourceLocation* loc) {
    if (Peek(pc, s, 1) == '.') return Emit(pc, s, 2, dotdot_code, value, loc);
    return EmitFloat(pc, s, FractionAt(pc, s, 0), float_code, value, loc);
}

}  // namespace

int __glPcScanCondition(const ProgramCompiler* pc) {
    const auto* s = static_cast<const Scanner*>(pc->scan.scanner);
    return s ? s->cond : kScanInitial;
}

void __glArbVpScanRestart(ProgramCompiler* pc) { Restart(pc); }
void __glArbFpScanRestart(ProgramCompiler* pc) { Restart(pc); }

int __glArbVpLex(PcTokenValue* value, SourceLocation* loc, ProgramCompiler* pc) {
    using namespace pc_scan_tables;
    Scanner* s = Current(pc);
    if (!s) return 0;
    for (;;) {
        const int c = Peek(pc, s, 0);
        if (c < 0) return EndOfText(pc, s);
        if (s->cond == kScanInitial) {
            // Punctuation uses its own character value as the code, which stays clear of the named
            // tokens from 257 up.
            if (IsPunct(c)) return Emit(pc, s, 1, c, value, loc);
            if (c == ' ' || c == '\t') {
                Skip(s, 1, 1);
                continue;
            }
            if (IsIdentStart(c)) {
                const uint32_t n = Run(pc, s, 0, IsIdent);
                const int kw = IsDelim(Peek(pc, s, n)) ? KeywordOf(s, n, kVpInitial, std::size(kVpInitial)) : 0;
                return Emit(pc, s, n, kw ? kw : kVpIdent, value, loc);
            }
            if (IsDigit(c)) {
                const uint32_t d = Run(pc, s, 0, IsDigit);
                const int next = Peek(pc, s, d);
                if (next == '.') return DigitsThenPoint(pc, s, d, kVpInteger, kVpFloat, value, loc);
                if (next == 'e' || next == 'E') {
                    if (const uint32_t e = ExponentAt(pc, s, d)) return EmitFloat(pc, s, d + e, kVpFloat, value, loc);
                    Skip(s, 1, 0);  // no rule for the digit: skipped
                    continue;
                }
                if (IsIdent(next)) {  // digits before a letter: each skipped alone
                    Skip(s, 1, 0);
                    continue;
                }
                if (next < 0 && s->overflow) return EndOfText(pc, s);
                return EmitInteger(pc, s, d, kVpInteger, value, loc);
            }
            if (c == '.') {
                const int n1 = Peek(pc, s, 1);
                if (n1 == '.' || IsDigit(n1)) return PointToken(pc, s, kVpDotDot, kVpFloat, value, loc);
                uint32_t w = 1;
                while (IsWs(Peek(pc, s, w))) ++w;
                const int l = Peek(pc, s, w);
                // ".r;" is a selector, but ".row" is not, since a letter follows the r. Two
                // letters of xyzw are enough to decide here; the full length is checked in
                // COMPONENTS.
                const bool one = (IsXyzw(l) || l == 'q' || l == 'r' || l == 's' || l == 't') && IsDelim(Peek(pc, s, w + 1));
                const bool two = IsXyzw(l) && IsXyzw(Peek(pc, s, w + 1));
                if (one || two) {
                    // The '.' of a selector is dropped, so the grammar sees only the selector
                    // token; the '.' before a member is emitted as a token of its own.
                    Skip(s, 1, 1);
                    s->cond = kScanComponents;
                    continue;
                }
                if (n1 >= 0) {
                    s->cond = kScanMember;
                    return Emit(pc, s, 1, '.', value, loc);
                }
            }
            if (c == '#') {
                s->column += static_cast<int32_t>(SkipComment(pc, s));
                continue;
            }
            if (c == '!' && Matches(pc, s, 0, "!!ARBvp1.0")) {
                Skip(s, 10, 10);
                continue;
            }
        } else {
            if (c == ' ' || c == '\t') {
                Skip(s, 1, 1);
                continue;
            }
            if (s->cond == kScanMember && IsIdentStart(c)) {
                const uint32_t n = Run(pc, s, 0, IsIdent);
                const int kw = IsDelim(Peek(pc, s, n)) ? KeywordOf(s, n, kVpMember, std::size(kVpMember)) : 0;
                // A found keyword goes back to INITIAL, so each further member needs its own '.'.
                // Any other word leaves the condition as it is and loses its first character
                // below.
                if (kw) {
                    s->cond = kScanInitial;
                    return Emit(pc, s, n, kw, value, loc);
                }
            }
            if (s->cond == kScanComponents && IsLetter(c)) {
                const bool single = (c == 'q' || c == 'r' || c == 's' || c == 't') && IsDelim(Peek(pc, s, 1));
                const uint32_t n = single ? 1 : SelectorAt(pc, s, 0, IsXyzw);
                if (n) {
                    s->cond = kScanInitial;
                    return Emit(pc, s, n, kVpSelector, value, loc);
                }
            }
        }
        // A rule may have failed only because the look-ahead ran out, so the text ends here
        // instead of the character being dropped as unmatched.
        if (s->overflow) return EndOfText(pc, s);
        SkipOther(s, c, false);
    }
}

int __glArbFpLex(PcTokenValue* value, SourceLocation* loc, ProgramCompiler* pc) {
    using namespace pc_scan_tables;
    Scanner* s = Current(pc);
    if (!s) return 0;
    for (;;) {
        const int c = Peek(pc, s, 0);
        if (c < 0) return EndOfText(pc, s);
        // Comments and blanks are taken before the condition is looked at, so they are skipped
        // between a '.' and its member or selector too.
        if (c == '#') {
            s->column += static_cast<int32_t>(SkipComment(pc, s));
            continue;
        }
        if (c == ' ' || c == '\t') {
            Skip(s, 1, 1);
            continue;
        }
        if (s->cond == kScanInitial) {
            if (c == '!' && Matches(pc, s, 0, "!!ARBfp")) {
                uint32_t n = 0;
                // The rest of the header line goes too, whatever it holds. The LF stays for
                // SkipOther, which counts the line.
                for (int k; (k = Peek(pc, s, 0)) >= 0 && k != '\n'; ++n) ++s->pos;
                s->column += static_cast<int32_t>(n);
                continue;
            }
            if (IsIdentStart(c)) {
                const uint32_t n = Run(pc, s, 0, IsIdent);
                const int kw = IsDelim(Peek(pc, s, n)) ? KeywordOf(s, n, kFpInitial, std::size(kFpInitial)) : 0;
                return Emit(pc, s, n, kw ? kw : kFpIdent, value, loc);
            }
            if (IsPunct(c)) return Emit(pc, s, 1, c, value, loc);
            if (IsDigit(c)) {
                const uint32_t run = Run(pc, s, 0, IsIdent);
                // "2D," is the keyword 373. "10;" also measures 2 but is in no table and goes on
                // as an integer, and "2DX" measures 3 and gives the integer 2, then the identifier
                // DX.
                if (run == 2 && IsDelim(Peek(pc, s, 2))) {
                    if (const int kw = KeywordOf(s, 2, kFpInitial, std::size(kFpInitial)))
                        return Emit(pc, s, 2, kw, value, loc);  // 1D, 2D, 3D
                }
                const uint32_t d = Run(pc, s, 0, IsDigit);
                const int next = Peek(pc, s, d);
                if (next == '.') return DigitsThenPoint(pc, s, d, kFpInteger, kFpFloat, value, loc);
                if (const uint32_t e = ExponentAt(pc, s, d)) return EmitFloat(pc, s, d + e, kFpFloat, value, loc);
                if (next < 0 && s->overflow) return EndOfText(pc, s);
                return EmitInteger(pc, s, d, kFpInteger, value, loc);
            }
            if (c == '.') {
                const int n1 = Peek(pc, s, 1);
                if (n1 == '.' || IsDigit(n1)) return PointToken(pc, s, kFpDotDot, kFpFloat, value, loc);
                uint32_t w = 1;
                while (IsWs(Peek(pc, s, w))) ++w;
                // The letters must all come from one set: ".xyz;" and ".rg;" pass, while ".xg;"
                // fails both tests and is taken as a member.
                if (SelectorAt(pc, s, w, IsXyzw) || SelectorAt(pc, s, w, IsRgba)) {
                    Skip(s, 1, 1);
                    s->cond = kScanComponents;
                    continue;
                }
                if (n1 >= 0) {
                    s->cond = kScanMember;
                    return Emit(pc, s, 1, '.', value, loc);
                }
            }
        } else if (s->cond == kScanMember && IsIdentStart(c)) {
            const uint32_t n = Run(pc, s, 0, IsIdent);
            const int kw = IsDelim(Peek(pc, s, n)) ? KeywordOf(s, n, kFpMember, std::size(kFpMember)) : 0;
            if (kw) {
                s->cond = kScanInitial;
                return Emit(pc, s, n, kw, value, loc);
            }
        } else if (s->cond == kScanComponents && IsLetter(c)) {
            uint32_t n = SelectorAt(pc, s, 0, IsXyzw);
            if (!n) n = SelectorAt(pc, s, 0, IsRgba);
            if (n) {
                s->cond = kScanInitial;
                return Emit(pc, s, n, kFpSelector, value, loc);
            }
        }
        if (s->overflow) return EndOfText(pc, s);
        SkipOther(s, c, true);
    }
}
