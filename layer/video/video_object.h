// The layer's video entries: the video object's life, its parameters, the
// decode dispatcher that routes the buffers of a decode frame to the
// generation's video operations, and the frame begin and end.
#pragma once
#include "layer/core/subobjects.h"

// Results of the video entries besides 0.
constexpr ULONG kVideoRefused = 2;       // a buffer without data, or an index, offset or size out of range
constexpr ULONG kVideoCreateFailed = 6;  // no memory, or no video operations for the generation

// Creates a video object for the context's chip generation (null out: 0,
// nothing made). Generations without video operations answer 6.
ULONG VideoCreateObject(LayerContext* ctx, VideoObject** out);
// Destroys the object *object (null: 0) with the objects chained to it
// through next_device; the caller's pointer stays as it was.
ULONG VideoDestroyObject(LayerContext* ctx, VideoObject** object);
// The interim table's form: the pointer is cleared.
void VideoDestroyObjectEntry(LayerContext* ctx, VideoObject** object);

// Parameter ids.
constexpr ULONG kVideoParamFormats = 1;  // (generation) VideoFormatListRecord
constexpr ULONG kVideoParamLink = 11;
constexpr ULONG kVideoParamIdentifier = 14;
constexpr ULONG kVideoParamTarget = 22;  // VideoTargetRecord
constexpr ULONG kVideoParamDevice = 23;  // VideoDeviceRecord
constexpr ULONG kVideoParamState = 24;
ULONG VideoGetParam(LayerContext* ctx, VideoParamRecord* request);
// `value`: for ids 11, 14 and 24 the value itself (cast to a pointer), for
// 22 and 23 a pointer to the record.
ULONG VideoSetParam(LayerContext* ctx, ULONG id, const void* value);

ULONG VideoSetDecodeMode(LayerContext* ctx, const VideoDecodeModeRecord* record);
ULONG VideoSubmitBuffer(LayerContext* ctx, const VideoBufferDesc* desc);
ULONG VideoBeginFrame(LayerContext* ctx, VideoFrameRequest* request);
ULONG VideoEndFrame(LayerContext* ctx, VideoFrameRequest* request);

// The surface of render-target index `index` of the current object, or
// null when out of range or empty.
SurfaceObject* VideoRenderTarget(const VideoObject* video, ULONG index);
// Bytes of a surface's memory the decode buffers may address.
uint64_t VideoSurfaceBytes(const SurfaceObject* surface);

// The flags of a surface's video-status block and its back pointer.
constexpr ULONG kVideoStatusDecoding = 0x12, kVideoStatusPresented = 0x40;
ULONG VideoStatusFlags(const SurfaceObject* surface);

// The services table a host driver reaches through the sub-object table.
const VideoServices* VideoServicesTable();
