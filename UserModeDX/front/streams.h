// Vertex streams and the index buffer: buffers of resources or of
// application memory bound into the 3D context's stream records, and the
// stream frequency dividers.
#pragma once
#include "UserModeDX/front/d3d_device.h"

constexpr ULONG kD3dStreams = 16;
constexpr ULONG kD3dIndexEntry = 16;  // the stream table's index-buffer entry

void D3dSetStreamSource(D3dDevice* device, ULONG stream, ULONG_PTR value, ULONG offset, ULONG stride);
void D3dSetStreamSourceUm(D3dDevice* device, ULONG stream, ULONG stride, const void* data);
void D3dSetIndices(D3dDevice* device, ULONG_PTR value, ULONG stride);
void D3dSetIndicesUm(D3dDevice* device, ULONG stride, const void* data);
void D3dSetStreamSourceFreq(D3dDevice* device, ULONG stream, ULONG divider);
// Synchronises every bound buffer that lies in local video memory.
void D3dSyncStreamSources(D3dDevice* device);
// Empties every stream and the index binding that hold the buffer surface
// (it is being destroyed): they are as with nothing bound.
void D3dUnbindBufferSurface(D3dDevice* device, SurfaceObject* surface);
