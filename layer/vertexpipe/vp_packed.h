// The packed four-lane stage set of the 32-bit builds.
#pragma once
#include "layer/vertexpipe/vp_pipeline.h"

// Puts the packed forms into the pool (features: 7 SSE2, 3 SSE); nothing
// on the 64-bit build, which keeps the scalar forms.
void VpInstallPackedStages(VpStageTable* table, ULONG features, ULONG build_flags);
// The inverse the packed stages use: the approximate reciprocal of the
// determinant (about 12 bits), no test for a zero determinant.
void VpMat4InversePacked(float* d, const float* m);
// True while the pool's position transform is a packed form.
bool VpPackedStagesInstalled();
// The processor's approximate 1/sqrt(v) (the exact one on the 64-bit build).
float VpApproxRsqrt(float v);
// Set by the packed stages around the scalar code they share.
extern bool g_vpColourByMultiply;
extern bool g_vpApproximateRsqrt;
// Colour channels and the linear fog byte round to the nearest integer
// (halfway to even) instead of truncating.
extern bool g_vpRoundColours;
extern bool g_vpRoundLinearFog;
