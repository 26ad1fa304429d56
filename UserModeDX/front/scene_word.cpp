/*
 * Keeps one process-wide word in an atomic, so threads can read and replace it without a lock.
 */
#include "UserModeDX/front/scene_word.h"

#include <atomic>

namespace {
// Constant-initialised, so it holds 0 before other static objects are constructed.
std::atomic<ULONG> g_scene_word{0};
}  // namespace

ULONG D3dSceneWord() { return g_scene_word.load(); }
void D3dSetSceneWord(ULONG value) { g_scene_word.store(value); }
