#include "layer/rows/install_rows.h"

#include "layer/core/chip_row.h"
#include "layer/core/subobjects.h"
#include "layer/draw/draw_ops.h"
#include "layer/hw3d/hw3d_tables.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/surface/surface_manager.h"
#include "layer/vertexpipe/vp_math_table.h"
#include "layer/video/video_rows.h"
#include "layer/vertexpipe/vp_pipeline.h"
#include "layer/vscodegen/jit_machine.h"
#include "nivra/chip_ids.h"

void LayerInstallDriverRows() {
    LayerProvideMathRoutines(VpFillMathRoutines);
    // Generations 3 and 4 have the layer's own 3D state; their other
    // sub-objects and the other generations are interim until their
    // subsystems are built. Generation 5's 3D row is the interim one with
    // the layout-record slot every generation has.
    static LayerSubObjects gen4 = [] {
        LayerSubObjects t = *LayerInterimSubObjects();
        Hw3DFillSubObjects(&t, nivra::kChipGen4);
        return t;
    }();
    static LayerSubObjects gen3 = [] {
        LayerSubObjects t = *LayerInterimSubObjects();
        Hw3DFillSubObjects(&t, nivra::kChipGen3);
        return t;
    }();
    static LayerSubObjects gen5 = [] {
        LayerSubObjects t = *LayerInterimSubObjects();
        t.hw3d_row = Hw3DRowGen5();
        return t;
    }();
    if (!LayerSubObjectsForRow(nivra::kChipGen4)) LayerInstallSubObjects(nivra::kChipGen4, &gen4);
    if (!LayerSubObjectsForRow(nivra::kChipGen5)) LayerInstallSubObjects(nivra::kChipGen5, &gen5);
    if (!LayerSubObjectsForRow(nivra::kChipGen3)) LayerInstallSubObjects(nivra::kChipGen3, &gen3);
    LayerInstallInterimSubObjects();
    // The layer's surface manager and surface services in every row, its
    // draw operations and its shader objects.
    SurfaceInstallSubObjects();
    DrawInstallSubObjects();
    ShaderInstallSubObjects();
    // The video object and services of generations 3-5.
    VideoInstallSubObjects();
    // The draws of generations 4 and 5 take the software vertex path, whose
    // 3D contexts need the fixed-function pipeline and the code generator's
    // machine.
    static LayerSubObjects with_machine[kChipRowCount];
    LayerRefillSubObjects(with_machine, [](LayerSubObjects* t) {
        VpFillSubObjects(t);
        t->JitInitialize = JitInitializeEntry;
        t->JitCreateMachine = JitCreateMachine;
        t->JitDestroyMachine = JitDestroyMachineEntry;
    });
}
