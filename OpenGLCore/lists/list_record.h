// What the compile entries and replay functions of the display lists
// share: the stored forms of arguments, node recording, calls of the
// execute entries in force, and each command family's entry and replay
// installers.
#pragma once
#include <cstring>
#include <tuple>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/lists/list_state.h"

namespace gllist {

template <class F>
GlEntry E(F f) {
    return reinterpret_cast<GlEntry>(f);
}

// Every argument takes a 32-bit word (smaller types in its low bytes, the
// rest spare and zero), doubles 8 bytes.
template <class T>
constexpr size_t Stored() {
    return sizeof(T) == 8 ? 8 : 4;
}
template <class... A>
constexpr size_t StoredBytes() {
    return (size_t{0} + ... + Stored<A>());
}
template <class... A>
constexpr bool HasDouble() {
    return (false || ... || (sizeof(A) == 8));
}
template <class T>
void Put(uint8_t*& p, T v) {
    uint8_t word[8] = {};
    std::memcpy(word, &v, sizeof(T));
    std::memcpy(p, word, Stored<T>());
    p += Stored<T>();
}
template <class T>
T Take(const uint8_t*& p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    p += Stored<T>();
    return v;
}

inline GlContext* Ctx() { return __glGetCurrentContext(); }
inline bool Executes(GlContext* ctx) { return __glListContext(ctx)->compileMode == GL_COMPILE_AND_EXECUTE; }

// Allocates, fills through `write` and appends one node.
template <class W>
void Record(GlContext* ctx, int16_t op, size_t bytes, uint32_t aux, W write) {
    DisplayListNode* node = __glAllocListNode(ctx, bytes);
    if (!node) return;
    node->opcode = op;
    node->aux = aux;
    write(__glNodeArgs(node));
    __glAppendListNode(ctx, node);
}

// The execute entry of slot S called with stored values.
template <uint32_t S, class... A>
void Call(A... a) {
    __glListCallSlot(Ctx(), S, a...);
}

// ---- fixed arguments: stored as given ----

template <uint32_t S, int16_t Op, class... A>
GLAPIENTRY void CompileFixed(A... a) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, S, a...);
    Record(ctx, Op, StoredBytes<A...>(), HasDouble<A...>() ? 1 : 0, [&]([[maybe_unused]] uint8_t* p) { (Put(p, a), ...); });
}
template <uint32_t S, class... A>
const uint8_t* ReplayFixed(const uint8_t* p) {
    std::tuple<A...> args{Take<A>(p)...};  // braces: read in order
    std::apply([](A... a) { Call<S>(a...); }, args);
    return p;
}

// The replay of N stored values through the vector form of slot S.
template <uint32_t S, int N, class T>
const uint8_t* ReplayVector(const uint8_t* p) {
    T v[N];
    std::memcpy(v, p, sizeof v);
    Call<S>(static_cast<const T*>(v));
    return p + sizeof v;
}

// Sixteen matrix values stored in the caller's order.
template <uint32_t S, int16_t Op, class T>
GLAPIENTRY void CompileMatrix(const T* m) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, S, m);
    if (!m) return;
    Record(ctx, Op, 16 * sizeof(T), sizeof(T) == 8 ? 1 : 0, [&](uint8_t* p) { std::memcpy(p, m, 16 * sizeof(T)); });
}

// A byte count of a node's variable part, in 64 bits: a count beyond what
// a node may hold stays too large for __glAllocListNode, which then
// records GL_OUT_OF_MEMORY, instead of wrapping to a small size.
inline size_t NodeBytes(uint64_t bytes) {
    return bytes > 0xFFFFFFFFu ? ~size_t{0} : static_cast<size_t>(bytes);
}
inline uint64_t Round4(uint64_t bytes) { return (bytes + 3) & ~uint64_t{3}; }

}  // namespace gllist

// ---- the command families' installers (compile entries over the compile
// table; replay functions into the replay table) ----

void __glListFillParamEntries(GlEntry* slots);
void __glListParamReplays(GlReplayFn* table);
void __glListFillAttribEntries(GlEntry* slots);
void __glListAttribReplays(GlReplayFn* table);
void __glListFillImageEntries(GlEntry* slots);
void __glListImageReplays(GlReplayFn* table);
void __glListFillMiscEntries(GlEntry* slots);
void __glListMiscReplays(GlReplayFn* table);

// ---- per-name value counts (-1 for a name outside the table) ----

int32_t __glFogParamCount(GLenum pname);
int32_t __glLightParamCount(GLenum pname);
int32_t __glLightModelParamCount(GLenum pname);
int32_t __glMaterialParamCount(GLenum pname);
int32_t __glTexParameterParamCount(GLenum pname);
int32_t __glTexEnvParamCount(GLenum pname);
int32_t __glTexGenParamCount(GLenum pname);
int32_t __glColorTableParamCount(GLenum pname);
int32_t __glConvolutionParamCount(GLenum pname);
int32_t __glPointParameterParamCount(GLenum pname);

// 0, or the error a material call's face, name and first value raise.
GLenum __glCheckMaterialParams(GLenum face, GLenum pname, float value);
// The format and type under which an image is captured (a packed pixel
// as one element of its own width); false after an error node.
bool __glCheckPackedImageFormat(GlContext* ctx, GLenum format, GLenum type, GLenum* storeFormat, GLenum* storeType);
// 0 when the type fits the format, else GL_INVALID_OPERATION (a packed
// type with a format of another component count) or GL_INVALID_ENUM (no
// pixel type); the capture format and type are written on 0.
GLenum __glPackedCaptureForm(GLenum format, GLenum type, GLenum* storeFormat, GLenum* storeType);
