// The pixel program of the generation-4 3D engine. The loaded program is
// not run yet: every fragment takes its diffuse colour.
#include "platform/chip/engine3d_internal.h"

namespace plat {

struct Eng3dProgramState {};

bool Eng3dProgramBegin(EngState&, const Eng3d&, std::shared_ptr<Eng3dProgramState>* out) {
    out->reset();
    return true;
}

bool Eng3dProgramRun(const Eng3dProgramState&, const Eng3dFragment& f, float out[4]) {
    for (int c = 0; c < 4; ++c) out[c] = f.color[0][c];
    return true;
}

}  // namespace plat
