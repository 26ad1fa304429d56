// The decode device of a generation-4 Direct3D device, end to end: the
// decode caps by table, and the decode device functions as a state table
// entered through the runtime stand-in's device functions with the
// arguments a runtime passes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/e2e/d3d_device/d3d_end_to_end.h"

namespace {

constexpr GUID kMpeg2MoComp = {0xE6A9F44B, 0x61B0, 0x4563, {0x9E, 0xA4, 0x63, 0xD2, 0xA3, 0xC6, 0xFE, 0x66}};
// Differs from kMpeg2MoComp only in the last hex digit of the first field, so a lookup that
// compares less than the whole identifier could take one for the other.
constexpr GUID kOther = {0xE6A9F44C, 0x61B0, 0x4563, {0x9E, 0xA4, 0x63, 0xD2, 0xA3, 0xC6, 0xFE, 0x66}};
constexpr GUID kNoEncrypt = {0x1B81BED0, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
constexpr ULONG kNv12 = 0x3231564E;  // the four-character code "NV12"

// A GUID is 16 bytes without padding, so comparing the raw bytes compares every field.
bool Same(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Fixture that builds the runtime's argument structures and sends them through the base class's
// device `d`. It keeps only the handle serial; decode devices belong to the test that creates
// them.
class Decode : public nivra_test::D3dEndToEnd {
protected:
    DXVADDI_DECODEINPUT Input(const GUID* guid, ULONG width = 720, ULONG height = 480) {
        DXVADDI_DECODEINPUT in = {};
        // Only the pointer is stored, so the GUID must outlive the returned structure; the callers
        // pass namespace constants.
        in.pGuid = guid;
        in.VideoDesc.SampleWidth = width;
        in.VideoDesc.SampleHeight = height;
        in.VideoDesc.Format = D3DDDIFMT_NV12;
        return in;
    }
    // Creates a resource of one surface and one level, so sub-resource 0 is its only valid index.
    // The surface description is a local that stays alive just for the call.
    HANDLE Resource(D3DDDIFORMAT format, ULONG width, ULONG height, ULONG pool, ULONG flags) {
        const D3DDDI_SURFACEINFO info = {width, height, 0, nullptr, 0, 0};
        D3DDDIARG_CREATERESOURCE r = {};
        r.Format = format;
        r.Pool = pool;
        r.pSurfList = &info;
        r.SurfCount = 1;
        r.MipLevels = 1;
        r.Flags = flags;
        // The serial is raised before it is added, so the first handle passed in is 0x8801 and no
        // two resources of a test go in with the same one.
        r.hResource = reinterpret_cast<HANDLE>(uintptr_t{0x8800} + ++serial_);
        // ASSERT_EQ needs a function returning void, so the helpers that return a value check with
        // EXPECT_EQ and carry on after a failure.
        EXPECT_EQ(d->Call(kSlotCreateResource, &r), S_OK) << format;
        return r.hResource;
    }
    // A compressed buffer of `bytes`, filled with `data` through a lock.
    HANDLE Buffer(D3DDDIFORMAT type, const std::vector<uint8_t>& data, ULONG bytes) {
        // A compressed buffer is a surface one row high whose width is its size in bytes. `data`
        // may be shorter than `bytes` but must not be longer, as the copy below is sized by `data`
        // alone.
        const HANDLE h = Resource(type, bytes, 1, D3DDDIPOOL_SYSTEMMEM, 0);
        D3DDDIARG_LOCK lock = {};
        lock.hResource = h;
        EXPECT_EQ(d->Call(kSlotLock, &lock), S_OK);
        // With empty `data` the copy is skipped and the buffer keeps the contents it was created
        // with; the lock and unlock still run.
        if (lock.pSurfData && !data.empty()) std::memcpy(lock.pSurfData, data.data(), data.size());
        const D3DDDIARG_UNLOCK unlock = {h, 0, 0};
        EXPECT_EQ(d->Call(kSlotUnlock, &unlock), S_OK);
        return h;
    }
    // Returns the call's result for the caller to judge, since refusals are tested too. `*out` is
    // written either way and means something only after S_OK.
    HRESULT Create(const GUID* guid, ULONG width, ULONG height, HANDLE* out) {
        D3DDDIARG_CREATEDECODEDEVICE c = {};
        c.pGuid = guid;
        c.VideoDesc.SampleWidth = width;
        c.VideoDesc.SampleHeight = height;
        c.VideoDesc.Format = D3DDDIFMT_NV12;
        // Every create goes in with the same value, so a call that left the field alone would give
        // two devices equal handles, which the state table test rejects.
        c.hDecode = reinterpret_cast<HANDLE>(uintptr_t{1});
        const HRESULT hr = d->Call(kSlotCreateDecodeDevice, &c);
        *out = c.hDecode;
        return hr;
    }
    ULONG serial_ = 0;
};

TEST_F(Decode, CapsByTable) {
    ULONG count = 0;
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETDECODEGUIDCOUNT, &count, 4), S_OK);
    EXPECT_EQ(count, 1u);
    GUID guid = {};
    // One byte short of a GUID: a buffer that is too small is refused, and the exact size passes
    // next.
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETDECODEGUIDS, &guid, 15), D3DERR_INVALIDCALL);
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETDECODEGUIDS, &guid, 16), S_OK);
    EXPECT_TRUE(Same(guid, kMpeg2MoComp));

    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETDECODERTFORMATCOUNT, &count, 4, &kMpeg2MoComp), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETDECODERTFORMATCOUNT, &count, 4, &kOther), D3DERR_INVALIDCALL);
    // Room for two entries although the count is 1, so the last query can offer 8 bytes and leave
    // the GUID as the one reason for its refusal.
    ULONG formats[2] = {};
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETDECODERTFORMATS, formats, 4 * count, &kMpeg2MoComp), S_OK);
    EXPECT_EQ(formats[0], kNv12);
    // With a count of 1 this offers 3 bytes, one less than the single format needs.
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETDECODERTFORMATS, formats, 4 * count - 1, &kMpeg2MoComp),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETDECODERTFORMATS, formats, 8, &kOther), D3DERR_INVALIDCALL);

    // Both inputs describe 720 x 480 NV12 and differ only in the GUID, so the GUID alone decides
    // between success and refusal.
    const DXVADDI_DECODEINPUT in = Input(&kMpeg2MoComp), wrong = Input(&kOther);
    struct CountCase {
        ULONG type, expected;
    };
    for (const CountCase& c : {CountCase{D3DDDICAPS_GETDECODECOMPRESSEDBUFFERINFOCOUNT, 7},
                               CountCase{D3DDDICAPS_GETDECODECONFIGURATIONCOUNT, 1}}) {
        // Cleared because a 1 left by an earlier query would otherwise satisfy the configuration
        // count.
        count = 0;
        EXPECT_EQ(runtime->GetCaps(c.type, &count, 4, &in), S_OK) << c.type;
        EXPECT_EQ(count, c.expected) << c.type;
        EXPECT_EQ(runtime->GetCaps(c.type, &count, 4, &wrong), D3DERR_INVALIDCALL) << c.type;
    }

    // 720 x 480: 45 x 30 macroblocks, g = 1351.
    DXVADDI_DECODEBUFFERINFO info[7] = {};
    // Seven entries of four 32-bit fields take 7 x 16 = 112 bytes; 111 is one short.
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETDECODECOMPRESSEDBUFFERINFO, info, 111, &in), D3DERR_INVALIDCALL);
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETDECODECOMPRESSEDBUFFERINFO, info, 112, &wrong), D3DERR_INVALIDCALL);
    ASSERT_EQ(runtime->GetCaps(D3DDDICAPS_GETDECODECOMPRESSEDBUFFERINFO, info, 112, &in), S_OK);
    // The large buffers are laid out as rows of 4096 bytes. The heights agree with 32 and 1536
    // bytes for each of g: 1351 x 32 = 43232 needs 11 rows, as 10 hold 40960, and 1351 x 1536 =
    // 2075136 needs 507.
    const DXVADDI_DECODEBUFFERINFO expected[7] = {{150, 44, 1, 1},   {151, 4096, 11, 1}, {152, 4096, 507, 1},
                                                  {153, 0, 0, 1},    {154, 0, 0, 1},     {155, 0, 0, 1},
                                                  {156, 0, 0, 1}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(info[i].CompressedBufferType, expected[i].CompressedBufferType) << i;
        EXPECT_EQ(info[i].CreationWidth, expected[i].CreationWidth) << i;
        EXPECT_EQ(info[i].CreationHeight, expected[i].CreationHeight) << i;
        EXPECT_EQ(info[i].CreationPool, expected[i].CreationPool) << i;
    }

    DXVADDI_CONFIGPICTUREDECODE config;
    // The fill pattern tells written fields from untouched ones: a field expected to be zero must
    // really have been written, while ConfigDecoderSpecific must still hold 0xABAB after the
    // query.
    std::memset(&config, 0xAB, sizeof config);
    EXPECT_EQ(runtime->GetCaps(D3DDDICAPS_GETDECODECONFIGURATIONS, &config, sizeof config, &wrong),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(runtime->GetCaps(D3DDDICAPS_GETDECODECONFIGURATIONS, &config, sizeof config, &in), S_OK);
    EXPECT_TRUE(Same(config.guidConfigBitstreamEncryption, kNoEncrypt));
    EXPECT_TRUE(Same(config.guidConfigMBcontrolEncryption, kNoEncrypt));
    EXPECT_TRUE(Same(config.guidConfigResidDiffEncryption, kNoEncrypt));
    // Gathered in the order of `want` below, so a failing index names the field; the three ones
    // there are raster order, host residuals and spatial 8-bit residuals.
    const ULONG words[12] = {config.ConfigBitstreamRaw,          config.ConfigMBcontrolRasterOrder,
                             config.ConfigResidDiffHost,         config.ConfigSpatialResid8,
                             config.ConfigResid8Subtraction,     config.ConfigSpatialHost8or9Clipping,
                             config.ConfigSpatialResidInterleaved, config.ConfigIntraResidUnsigned,
                             config.ConfigResidDiffAccelerator,  config.ConfigHostInverseScan,
                             config.ConfigSpecificIDCT,          config.Config4GroupedCoefs};
    const ULONG want[12] = {0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(words[i], want[i]) << i;
    EXPECT_EQ(config.ConfigMinRenderTargetBuffCount, 3);
    EXPECT_EQ(config.ConfigDecoderSpecific, 0xABAB);  // the caller's
}

// Every row of the device functions' state table, on one decode device.
TEST_F(Decode, DeviceFunctionsStateTable) {
    HANDLE decode = nullptr;
    const ULONG side = 2048;  // the generation's maximum texture size
    struct CreateCase {
        const GUID* guid;
        ULONG width, height;
    };
    // Each row breaks one rule only: a GUID not in the table, a zero side, a side of 2049, or no
    // GUID at all.
    for (const CreateCase& c : {CreateCase{&kOther, 720, 480}, CreateCase{&kMpeg2MoComp, 0, 480},
                                CreateCase{&kMpeg2MoComp, 720, 0}, CreateCase{&kMpeg2MoComp, side + 1, 480},
                                CreateCase{&kMpeg2MoComp, 720, side + 1}, CreateCase{nullptr, 720, 480}}) {
        EXPECT_EQ(Create(c.guid, c.width, c.height, &decode), E_INVALIDARG) << c.width << "x" << c.height;
    }
    // The limit is inclusive: 2048 on both sides is accepted. The assertion stops the test here
    // because everything below needs the handle.
    ASSERT_EQ(Create(&kMpeg2MoComp, side, side, &decode), S_OK);
    HANDLE second = nullptr;
    // Two decode devices are alive at once; the second stays idle until the end, where it must
    // outlive the destruction of the first.
    ASSERT_EQ(Create(&kMpeg2MoComp, 720, 480, &second), S_OK);
    ASSERT_NE(decode, nullptr);
    EXPECT_NE(decode, second);

    const HANDLE target = Resource(D3DDDIFMT_NV12, 64, 32, D3DDDIPOOL_VIDEOMEMORY, 0);
    const D3DDDIARG_DECODEBEGINFRAME begin = {decode, nullptr};
    // Starts as a non-null value so that the null found after a successful end of frame proves the
    // call wrote through the pointer.
    HANDLE complete = reinterpret_cast<HANDLE>(uintptr_t{0x55});
    const D3DDDIARG_DECODEENDFRAME end = {decode, &complete};
    // A null array goes with a count of zero. This same argument is reused to probe whether
    // execution is allowed in the current state.
    const D3DDDIARG_DECODEEXECUTE none = {decode, nullptr, 0, nullptr};

    // Outside a frame and before a target.
    EXPECT_EQ(d->Call(kSlotDecodeBeginFrame, &begin), D3DERR_INVALIDCALL);
    EXPECT_EQ(d->Call(kSlotDecodeEndFrame, &end), D3DERR_INVALIDCALL);
    // Execute outside a frame answers E_FAIL, unlike begin and end, which answer
    // D3DERR_INVALIDCALL.
    EXPECT_EQ(d->Call(kSlotDecodeExecute, &none), E_FAIL);
    // Render targets: an unknown resource, a sub-resource past the resource.
    D3DDDIARG_SETDECODERENDERTARGET set = {decode, reinterpret_cast<HANDLE>(uintptr_t{0x77777}), 0};
    EXPECT_EQ(d->Call(kSlotSetDecodeRenderTarget, &set), D3DERR_INVALIDCALL);
    set = {decode, target, 1};
    EXPECT_EQ(d->Call(kSlotSetDecodeRenderTarget, &set), D3DERR_INVALIDCALL);
    set = {decode, target, 0};
    EXPECT_EQ(d->Call(kSlotSetDecodeRenderTarget, &set), S_OK);
    // Setting a target does not open a frame, so an end is still refused until a begin has
    // succeeded.
    EXPECT_EQ(d->Call(kSlotDecodeEndFrame, &end), D3DERR_INVALIDCALL);
    EXPECT_EQ(d->Call(kSlotDecodeBeginFrame, &begin), S_OK);
    EXPECT_EQ(d->Call(kSlotDecodeExecute, &none), S_OK);  // zero buffers

    // Buffers: type 157 and unknown handles skipped; bad indexes and ranges refused.
    const HANDLE mb = Buffer(D3DDDIFMT_MACROBLOCKDATA, {}, 4096);
    const HANDLE slices = Buffer(D3DDDIFMT_SLICECONTROLDATA, {}, 256);
    struct ExecCase {
        const char* what;
        DXVADDI_DECODEBUFFERDESC desc;
        HRESULT result;
    };
    // After the handle, a descriptor gives type, buffer index, offset and size. 4096 bytes just
    // fill the macroblock buffer and 4097 overstep it by one. In the last row 0xFFFFFF00 + 0x200
    // wraps to 0x100 in 32 bits, exactly the 256 bytes of the slice buffer, so a range check on a
    // wrapped sum would let it through.
    const ExecCase cases[] = {
        {"motion vectors skipped", {mb, 157, 0, 0, 64, 0, 0, 0, 0, 0}, S_OK},
        {"unknown buffer skipped", {reinterpret_cast<HANDLE>(uintptr_t{0x66666}), 151, 0, 0, 64, 0, 0, 0, 0, 0}, S_OK},
        {"macroblocks", {mb, 151, 0, 0, 4096, 0, 2, 0, 0, 0}, S_OK},
        {"slices", {slices, 155, 0, 0, 256, 0, 0, 0, 0, 0}, S_OK},
        {"buffer index out of range", {mb, 151, 1000, 0, 64, 0, 0, 0, 0, 0}, D3DERR_INVALIDCALL},
        {"size past the buffer", {mb, 151, 0, 0, 4097, 0, 0, 0, 0, 0}, D3DERR_INVALIDCALL},
        {"offset past the buffer", {slices, 155, 0, 0xFFFFFF00, 0x200, 0, 0, 0, 0, 0}, D3DERR_INVALIDCALL},
    };
    // All cases run inside the one open frame. A refused execute does not close it, as the later
    // cases and the end of frame still get their own results.
    for (const ExecCase& c : cases) {
        const D3DDDIARG_DECODEEXECUTE exec = {decode, nullptr, 1, &c.desc};
        EXPECT_EQ(d->Call(kSlotDecodeExecute, &exec), c.result) << c.what;
    }
    // A count of two with no array is an argument error, whereas the null array with a count of
    // zero was accepted above.
    const D3DDDIARG_DECODEEXECUTE missing = {decode, nullptr, 2, nullptr};
    EXPECT_EQ(d->Call(kSlotDecodeExecute, &missing), E_INVALIDARG);

    EXPECT_EQ(d->Call(kSlotDecodeEndFrame, &end), S_OK);
    EXPECT_EQ(complete, nullptr);
    EXPECT_EQ(d->Call(kSlotDecodeEndFrame, &end), D3DERR_INVALIDCALL);
    EXPECT_EQ(d->Call(kSlotDecodeExecute, &none), E_FAIL);
    // A second begin without an end is accepted.
    EXPECT_EQ(d->Call(kSlotDecodeBeginFrame, &begin), S_OK);
    EXPECT_EQ(d->Call(kSlotDecodeBeginFrame, &begin), S_OK);
    EXPECT_EQ(d->Call(kSlotDecodeExtensionExecute, &none), S_OK);

    // The frame begun twice above is still open, so this also shows that a device can be destroyed
    // in the middle of a frame.
    EXPECT_EQ(d->Call(kSlotDestroyDecodeDevice, decode), S_OK);
    // A destroyed handle is no longer served.
    EXPECT_EQ(d->Call(kSlotDecodeBeginFrame, &begin), E_INVALIDARG);
    EXPECT_EQ(d->Call(kSlotDestroyDecodeDevice, decode), E_INVALIDARG);
    // Destroying the first device leaves the second one's handle valid.
    EXPECT_EQ(d->Call(kSlotDestroyDecodeDevice, second), S_OK);
}

}  // namespace

namespace {

// Stores the low 16 bits of `v` with the low byte first and drops the rest: 0x0800 becomes 00 08.
// Bytes `at` and `at + 1` must already exist in the vector.
void Put16(std::vector<uint8_t>& b, size_t at, ULONG v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A motion-compensation frame as a runtime hands it over: picture
// parameters, intra macroblock records and 8-bit residual blocks in one
// DecodeExecute; a record whose residual lies past its buffer is refused
// and the next frame decodes.
TEST_F(Decode, ResidualFrameProgramsTheDecoder) {
    HANDLE decode = nullptr;
    ASSERT_EQ(Create(&kMpeg2MoComp, 64, 32, &decode), S_OK);
    const HANDLE target = Resource(D3DDDIFMT_NV12, 64, 32, D3DDDIPOOL_VIDEOMEMORY, 0);
    const D3DDDIARG_SETDECODERENDERTARGET set = {decode, target, 0};
    ASSERT_EQ(d->Call(kSlotSetDecodeRenderTarget, &set), S_OK);

    // Bytes not set below stay zero. Sizes are stored less one: 3 and 1 stand for 4 x 2
    // macroblocks and 15 for 16 samples, which gives the 64 x 32 of the device and the target.
    std::vector<uint8_t> pp(44);
    Put16(pp, 8, 3);  // 4 x 2 macroblocks of 16 x 16, picture 0 from picture 0
    Put16(pp, 10, 1);
    pp[12] = pp[13] = 15;
    pp[17] = 3;  // frame picture
    pp[19] = 1;  // intra: 16-byte records
    pp[28] = 1;  // 8-bit residuals
    const HANDLE params = Buffer(D3DDDIFMT_PICTUREPARAMSDATA, pp, 44);
    // 128 bytes hold two 8 x 8 blocks of one byte a sample, or 32 words. It and the picture
    // parameters are shared by all four frames.
    const HANDLE residual = Buffer(D3DDDIFMT_RESIDUALDIFFERENCEDATA, std::vector<uint8_t>(128, 3), 128);
    struct FrameCase {
        const char* what;
        ULONG location;  // of macroblock 1's one block, in 32-bit words
        HRESULT result;
    };
    // A block takes 16 words. Location 16 covers bytes 64 to 127 and ends with the buffer; 17
    // would run from 68 to 131. The good case comes last to show that the refusals leave the
    // device usable.
    for (const FrameCase& c : {FrameCase{"inside", 16, S_OK}, FrameCase{"past the residual", 17, D3DERR_INVALIDCALL},
                               FrameCase{"far past it", 0xFFFFFF, D3DERR_INVALIDCALL}, FrameCase{"again", 0, S_OK}}) {
        SCOPED_TRACE(c.what);
        // Two records of 16 bytes; the second repeats the first's layout from byte 16 on.
        std::vector<uint8_t> records(32);
        Put16(records, 2, 1);         // macroblock 0: intra, block 0 at 0
        // 0x20 << 6 is 0x800, a single pattern bit, so the macroblock carries one block.
        Put16(records, 8, 0x20 << 6);
        Put16(records, 16, 1);        // macroblock 1
        Put16(records, 18, 1);
        // The location is 24 bits wide: the low 16 go to bytes 20 and 21 and the top 8 to byte 22,
        // so 0xFFFFFF fills all three.
        Put16(records, 20, c.location & 0xFFFF);
        records[22] = static_cast<uint8_t>(c.location >> 16);
        Put16(records, 24, 0x20 << 6);
        const HANDLE mb = Buffer(D3DDDIFMT_MACROBLOCKDATA, records, 32);
        const D3DDDIARG_DECODEBEGINFRAME begin = {decode, nullptr};
        ASSERT_EQ(d->Call(kSlotDecodeBeginFrame, &begin), S_OK);
        // The macroblock entry's 2 is its number of macroblocks, matching the two records in its
        // 32 bytes.
        const DXVADDI_DECODEBUFFERDESC buffers[3] = {
            {params, D3DDDIFMT_PICTUREPARAMSDATA, 0, 0, 44, 0, 0, 0, 0, 0},
            {mb, D3DDDIFMT_MACROBLOCKDATA, 0, 0, 32, 0, 2, 0, 0, 0},
            {residual, D3DDDIFMT_RESIDUALDIFFERENCEDATA, 0, 0, 128, 0, 0, 0, 0, 0},
        };
        const D3DDDIARG_DECODEEXECUTE exec = {decode, nullptr, 3, buffers};
        // Not an assertion that stops the test, so the frame is still ended below. That end
        // succeeds even when this execute was refused.
        EXPECT_EQ(d->Call(kSlotDecodeExecute, &exec), c.result);
        HANDLE complete = nullptr;
        const D3DDDIARG_DECODEENDFRAME end = {decode, &complete};
        EXPECT_EQ(d->Call(kSlotDecodeEndFrame, &end), S_OK);
    }
    EXPECT_EQ(d->Call(kSlotDestroyDecodeDevice, decode), S_OK);
}

}  // namespace
