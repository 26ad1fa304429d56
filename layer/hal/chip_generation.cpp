// Kind and generation of an adapter record's first processor.
#include "layer/hal/chip_generation.h"

#include "layer/hal/adapter_record.h"

nivra::ChipDecision ChipDecideForHwInfo(HwInfo* info, ULONG cmodel_code) {
    nivra::ChipDecision d = nivra::DecideChip(info->identity.device_id, cmodel_code);
    info->identity.chip_kind = d.kind;
    info->identity.chip_generation = d.generation;
    info->identity.device_id = d.device_id;
    return d;
}
