// The table of frame scenes worked out from the Direct3D 9 rules.
#pragma once
#include <string>
#include <vector>

#include "tests/support/d3d_scene_device.h"

namespace scenes {

// One scene of the table: it sets its state, draws, and states its probes.
struct Scene {
    std::string name;
    void (*run)(SceneDevice&);
};
const std::vector<Scene>& SceneTable();

}  // namespace scenes
