// The host request dispatchers of the Direct3D and OpenGL hosts: answers by
// code and sizes, the option requests over the display device's key, the
// page-block requests and the OpenGL host's shared records.
#include <cstring>
#include <vector>

#include "host_fixture.h"
#include "layer/core/host_requests.h"
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "platform/base/log.h"
#include "platform/base/registry.h"

namespace {

constexpr uint8_t kFill = 0xCC;

struct Answer {
    ULONG result;
    ULONG bytes_returned;
    bool out_changed;
};

Answer Ask(HostRequestFn fn, ULONG code, ULONG in_size, ULONG out_size, std::vector<uint8_t>* out_bytes = nullptr) {
    std::vector<uint8_t> in(in_size ? in_size : 1), out(out_size ? out_size : 1, kFill);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i + 1);
    ULONG returned = 0;
    ULONG r = fn(0, code, in_size ? in.data() : nullptr, in_size, out_size ? out.data() : nullptr, out_size,
                 &returned);
    bool changed = false;
    for (uint8_t b : out) changed |= b != kFill;
    if (out_bytes) *out_bytes = out;
    return {r, returned, changed};
}

struct RequestCase {
    const char* what;
    ULONG code;
    ULONG in_size;
    ULONG out_size;
    Answer d3d;
    Answer gl;
};

using HostRequestTest = HostTest;

TEST_F(HostRequestTest, AnswersByCodeAndSizes) {
    const RequestCase cases[] = {
        {"map range", kHostReqMapRange, 24, 32, {0, 0, false}, {0, 0, false}},
        {"unmap range", kHostReqUnmapRange, 24, 0, {1, 0, false}, {0, 0, false}},
        {"share view", kHostReqShareView, 24, 16, {0, 0, true}, {0, 0, false}},
        {"share view, short input", kHostReqShareView, 8, 16, {1, 0, false}, {0, 0, false}},
        {"share view, short output", kHostReqShareView, 24, 8, {1, 0, false}, {0, 0, false}},
        {"release view", kHostReqReleaseView, 24, 0, {0, 0, false}, {0, 0, false}},
        {"query value", kHostReqQueryValue, 0, 4, {1, 0, false}, {1, 0, false}},
        {"adapter block", kHostReqAdapterBlock, 0, 120, {0, 0, true}, {0, 0, true}},
        {"adapter block, short output", kHostReqAdapterBlock, 0, 119, {1, 0, false}, {1, 0, false}},
        {"thread key", kHostReqThreadKey, 0, 8, {1, 0, false}, {1, 0, false}},
        {"command state", kHostReqCommandState, 80, 0, {1, 0, false}, {1, 0, false}},
        {"null 72", kHostReqNull72, 72, 72, {0, 0, true}, {1, 0, false}},
        {"null 72, 64-byte input", kHostReqNull72, 64, 72, {1, 0, false}, {1, 0, false}},
        {"null 72, 64-byte output", kHostReqNull72, 72, 64, {1, 0, false}, {1, 0, false}},
        {"null 64", kHostReqNull64, 64, 64, {0, 0, true}, {1, 0, false}},
        {"null 64, 72 bytes", kHostReqNull64, 72, 72, {1, 0, false}, {1, 0, false}},
        {"legacy path", kHostReqLegacyPath, 16, 16, {1, 0, false}, {1, 0, false}},
        {"decode path", kHostReqDecodePath, 16, 16, {1, 0, false}, {1, 0, false}},
        {"pool 995", kHostReqPool995, 16, 16, {1, 0, false}, {1, 0, false}},
        {"pool 996", kHostReqPool996, 16, 16, {1, 0, false}, {1, 0, false}},
        {"unknown function", HostRequestCode(0x800), 16, 16, {1, 0, false}, {1, 0, false}},
        {"other device type", 0x220460, 24, 32, {1, 0, false}, {1, 0, false}},
        {"page block, wrong size", kHostReqAllocPages, 40 + 64 - sizeof(HostPageBlockRequest), 64, {1, 0, false},
         {1, 0, false}},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.what);
        Answer d = Ask(D3dHostServiceRequest, c.code, c.in_size, c.out_size);
        EXPECT_EQ(d.result, c.d3d.result);
        EXPECT_EQ(d.bytes_returned, c.d3d.bytes_returned);
        EXPECT_EQ(d.out_changed, c.d3d.out_changed);
        Answer g = Ask(GlHostServiceRequest, c.code, c.in_size, c.out_size);
        EXPECT_EQ(g.result, c.gl.result);
        EXPECT_EQ(g.bytes_returned, c.gl.bytes_returned);
        EXPECT_EQ(g.out_changed, c.gl.out_changed);
    }
}

TEST_F(HostRequestTest, AnswerContents) {
    // Share view: +8 is the input's view offset, nothing else written.
    HostShareViewIn in{0x1111, 0x12345678, 0x1000, 0};
    HostShareViewOut out;
    std::memset(&out, kFill, sizeof out);
    ASSERT_EQ(D3dHostServiceRequest(0, kHostReqShareView, &in, sizeof in, &out, sizeof out, nullptr), 0u);
    EXPECT_EQ(out.address, 0x12345678u);
    EXPECT_EQ(out.shared_offset, 0xCCCCCCCCu);

    // Adapter block: zeros but two 16-bit words.
    std::vector<uint8_t> block;
    Ask(D3dHostServiceRequest, kHostReqAdapterBlock, 0, 120, &block);
    std::vector<uint8_t> want(120, 0);
    want[2] = 0x33, want[3] = 0x51, want[4] = 0x34, want[5] = 0x12;
    EXPECT_EQ(block, want);

    // The null requests hand the record back unchanged.
    std::vector<uint8_t> null72;
    Ask(D3dHostServiceRequest, kHostReqNull72, 72, 72, &null72);
    for (size_t i = 0; i < 72; ++i) ASSERT_EQ(null72[i], static_cast<uint8_t>(i + 1)) << i;
}

// ---- option requests ----

class OptionRequestTest : public HostTest {
protected:
    ULONG Read(const char16_t* name, ULONG* value, HostRequestFn fn = D3dHostServiceRequest) {
        const ULONG in_size = static_cast<ULONG>((std::char_traits<char16_t>::length(name) + 1) * 2);
        *value = 0xDDDDDDDD;
        ULONG returned = 0;
        EXPECT_EQ(fn(0, kHostReqReadOption, name, in_size, value, 4, &returned), 0u);
        return returned;
    }
    std::string key_ = std::string("HKLM\\") + (kWin32DefaultDisplayKey + 18);
};

TEST_F(OptionRequestTest, ReadsFromThePrimaryDisplayKey) {
    plat::RegSetDword(key_, "NivraDW_Zero", 0);
    plat::RegSetDword(key_, "NivraDW_Seven", 7);
    const uint8_t wide[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    plat::RegSetBinary(key_, "NivraDW_Wide", wide, sizeof wide);
    const uint8_t narrow[2] = {0x34, 0x12};
    plat::RegSetBinary(key_, "NivraDW_Narrow", narrow, sizeof narrow);

    struct Case {
        const char16_t* name;
        ULONG returned;
        ULONG value;
    };
    const Case cases[] = {
        {u"NivraDW_Zero", 4, 0},              // present with value 0
        {u"nivradw_seven", 4, 7},             // names compare without case
        {u"NivraDW_Wide", 4, 0x04030201},     // first four bytes of any value
        {u"NivraDW_Narrow", 4, 0x1234},
        {u"NivraDW_Absent", 0, 0xDDDDDDDD},   // absent: nothing answered
    };
    for (const Case& c : cases) {
        ULONG v;
        EXPECT_EQ(Read(c.name, &v), c.returned);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(Read(c.name, &v, GlHostServiceRequest), c.returned);
    }
    EXPECT_EQ(Win32OpenKeys(), 0u);
}

TEST_F(OptionRequestTest, OlderSystemsUseTheOptionsSubkey) {
    plat::RegSetDword(key_, "NivraDW_Where", 1);
    plat::RegSetDword(key_ + "\\OPTIONS", "NivraDW_Where", 2);
    ULONG v;
    Read(u"NivraDW_Where", &v);
    EXPECT_EQ(v, 1u);
    Win32SetVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2222, "");
    Read(u"NivraDW_Where", &v);
    EXPECT_EQ(v, 2u);
}

TEST_F(OptionRequestTest, DeviceKeyWithoutTheMachinePrefixIsUsedAsItStands) {
    Win32SetDisplayDevices({{"\\\\.\\DISPLAY1", "second", 0, "PCI\\VEN_5A51&DEV_3104", "System\\Other"},
                            {"\\\\.\\DISPLAY2", "primary", DISPLAY_DEVICE_PRIMARY_DEVICE,
                             "PCI\\VEN_5A51&DEV_4A61&SUBSYS_1", "System\\Video\\Nivra\\0001"}});
    char key[kHostDisplayKeyChars];
    ULONG id = 0;
    ASSERT_EQ(HostGetDisplayKey(key, &id), 1);
    EXPECT_STREQ(key, "system\\video\\nivra\\0001");
    EXPECT_EQ(id, 0x4A61u);
    plat::RegSetDword("HKLM\\System\\Video\\Nivra\\0001", "NivraDW_X", 5);
    ULONG v;
    EXPECT_EQ(Read(u"NivraDW_X", &v), 4u);
    EXPECT_EQ(v, 5u);

    Win32SetDisplayDevices({{"\\\\.\\DISPLAY1", "not primary", 0, "PCI\\VEN_5A51&DEV_3104", "System\\Video"}});
    EXPECT_EQ(HostGetDisplayKey(key, &id), 0);
    EXPECT_STREQ(key, "");
    EXPECT_EQ(Read(u"NivraDW_X", &v), 0u);
}

TEST_F(OptionRequestTest, WritesABinaryValueWhenAsked) {
    plat::RegCreateKey(key_);
    const ULONG data = 0x80000000;
    HostWriteOptionIn rec{kHostWriteOptionFlagWrite, u"NivraDW_Vsync", &data, 4};
    EXPECT_EQ(D3dHostServiceRequest(0, kHostReqWriteOption, &rec, sizeof rec, nullptr, 0, nullptr), 0u);
    auto v = plat::RegGetValue(key_, "NivraDW_Vsync");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, static_cast<uint32_t>(plat::REG_BINARY));
    EXPECT_EQ(v->data, (std::vector<uint8_t>{0, 0, 0, 0x80}));

    HostWriteOptionIn no_write{0, u"NivraDW_Other", &data, 4};
    EXPECT_EQ(GlHostServiceRequest(0, kHostReqWriteOption, &no_write, sizeof no_write, nullptr, 0, nullptr), 0u);
    EXPECT_FALSE(plat::RegGetValue(key_, "NivraDW_Other"));
    EXPECT_EQ(D3dHostServiceRequest(0, kHostReqWriteOption, &rec, sizeof rec - 1, nullptr, 0, nullptr), 1u);
    EXPECT_EQ(Win32OpenKeys(), 0u);
}

TEST_F(OptionRequestTest, MalformedReadsAreRefused) {
    const char16_t unterminated[3] = {u'a', u'b', u'c'};
    ULONG v = 0, returned = 0;
    EXPECT_EQ(D3dHostServiceRequest(0, kHostReqReadOption, unterminated, sizeof unterminated, &v, 4, &returned), 1u);
    EXPECT_EQ(D3dHostServiceRequest(0, kHostReqReadOption, u"a", 4, &v, 3, &returned), 1u);
    EXPECT_EQ(D3dHostServiceRequest(0, kHostReqReadOption, nullptr, 0, &v, 4, &returned), 1u);
    EXPECT_EQ(returned, 0u);
}

TEST_F(HostRequestTest, OsClassByVersion) {
    struct Case {
        DWORD platform, major, minor;
        const char* service;
        ULONG os_class;
    };
    const Case cases[] = {
        {1, 4, 0, "", 1},   {1, 4, 0, "  A", 1}, {1, 4, 0, " B", 2}, {1, 4, 0, "C", 2},
        {1, 4, 0, "D", 0},  {1, 4, 10, "", 10},  {1, 4, 90, "", 10}, {1, 4, 5, "", 0},
        {1, 5, 0, "", 0},   {2, 4, 0, "", 100},  {2, 5, 1, "", 110}, {2, 6, 0, "", 120},
        {2, 10, 0, "", 120}, {2, 3, 51, "", 0},  {3, 6, 0, "", 0},
    };
    for (const Case& c : cases) {
        Win32SetVersion(c.platform, c.major, c.minor, 0, c.service);
        EXPECT_EQ(HostGetOsClass(), c.os_class) << c.platform << " " << c.major << "." << c.minor << " '"
                                                << c.service << "'";
    }
}

// ---- page blocks ----

TEST_F(HostRequestTest, PageBlocksComeAndGo) {
    for (HostRequestFn fn : {D3dHostServiceRequest, GlHostServiceRequest}) {
        HostPageBlockRequest in{}, out{};
        in.page_count = 3;
        ULONG returned = 0;
        ASSERT_EQ(fn(0, kHostReqAllocPages, &in, sizeof in, &out, sizeof out, &returned), 0u);
        EXPECT_EQ(returned, sizeof(HostPageBlockRequest));
        EXPECT_EQ(out.page_count, 3u);
        ASSERT_NE(out.block, nullptr);
        EXPECT_EQ(out.block_copy, out.block);
        EXPECT_EQ(HeapSize(GetProcessHeap(), 0, out.block), 3u * 4096);

        // Freeing answers 1 whether or not there is a block.
        EXPECT_EQ(fn(0, kHostReqFreePages, &out, sizeof out, nullptr, 0, nullptr), 1u);
        EXPECT_FALSE(Win32IsLiveHeapBlock(out.block));
        HostPageBlockRequest none{};
        EXPECT_EQ(fn(0, kHostReqFreePages, &none, sizeof none, nullptr, 0, nullptr), 1u);

        // Zero pages: an empty block all the same.
        in.page_count = 0;
        ASSERT_EQ(fn(0, kHostReqAllocPages, &in, sizeof in, &out, sizeof out, &returned), 0u);
        ASSERT_NE(out.block, nullptr);
        EXPECT_EQ(fn(0, kHostReqFreePages, &out, sizeof out, nullptr, 0, nullptr), 1u);

        // A count whose size does not fit 32 bits is refused, not wrapped.
        in.page_count = 0x100000;
        out = HostPageBlockRequest{};
        EXPECT_EQ(fn(0, kHostReqAllocPages, &in, sizeof in, &out, sizeof out, &returned), 1u);
        EXPECT_EQ(out.block, nullptr);
    }
    EXPECT_EQ(plat::TrackedLiveCountKind("heap"), 0u);
}

TEST_F(HostRequestTest, OpenGlPageBlockOfTheWrongSizeStopsInTheDebugger) {
    uint8_t buf[sizeof(HostPageBlockRequest) + 8] = {};
    EXPECT_EQ(GlHostServiceRequest(0, kHostReqAllocPages, buf, sizeof buf, buf, sizeof buf, nullptr), 1u);
    EXPECT_EQ(plat::DebuggerStopCount(), 1u);
    EXPECT_EQ(D3dHostServiceRequest(0, kHostReqAllocPages, buf, sizeof buf, buf, sizeof buf, nullptr), 1u);
    EXPECT_EQ(plat::DebuggerStopCount(), 1u);
}

// ---- the OpenGL host's shared records ----

class SharedRecordTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        uint8_t info[120];
        for (int i = 0; i < 120; ++i) info[i] = static_cast<uint8_t>(0xA0 + i);
        HostSetSharedState(&table_, &count_, info);
    }
    ULONG Create(ULONG count) {
        return GlHostServiceRequest(0, kHostReqCreateShared, &count, sizeof count, nullptr, 0, nullptr);
    }
    void* Reference(ULONG index, ULONG size, ULONG value, ULONG* result = nullptr) {
        HostReferenceSharedIn in{index, size, value};
        void* answer = reinterpret_cast<void*>(1);
        ULONG r = GlHostServiceRequest(0, kHostReqReferenceShared, &in, sizeof in, &answer, sizeof answer, nullptr);
        if (result) *result = r;
        return answer;
    }
    ULONG Release(ULONG index, void* block = nullptr) {
        uint8_t in[4 + sizeof(void*)];
        std::memcpy(in, &index, 4);
        std::memcpy(in + 4, &block, sizeof block);
        return GlHostServiceRequest(0, kHostReqReleaseShared, in, sizeof in, nullptr, 0, nullptr);
    }
    HostSharedRecord* Rec(ULONG i) { return &static_cast<HostSharedRecord*>(table_)[i]; }
    void* table_ = nullptr;
    ULONG count_ = 0;
};

TEST_F(SharedRecordTest, ReferenceAndRelease) {
    ASSERT_EQ(Create(16), 0u);
    ASSERT_NE(table_, nullptr);
    EXPECT_EQ(count_, 16u);
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, table_), 16u * 20);

    ULONG r = 0;
    void* block = Reference(3, 64, 9, &r);
    EXPECT_EQ(r, 0u);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Rec(3)->ref_count, 1u);
    EXPECT_EQ(Rec(3)->size, 64u);
    EXPECT_EQ(Rec(3)->value, 9u);
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, block), 64u);
    EXPECT_EQ(Reference(3, 128, 10), block);  // a later reference keeps size, value and block
    EXPECT_EQ(Rec(3)->ref_count, 2u);
    EXPECT_EQ(Rec(3)->size, 64u);

    EXPECT_EQ(Release(3), 0u);
    EXPECT_TRUE(Win32IsLiveHeapBlock(block));
    EXPECT_EQ(Release(3), 0u);
    EXPECT_FALSE(Win32IsLiveHeapBlock(block));
    const HostSharedRecord zero{};
    EXPECT_EQ(std::memcmp(Rec(3), &zero, sizeof zero), 0);
    EXPECT_EQ(Release(3), kHostReqSharedError);
}

TEST_F(SharedRecordTest, SecondReleaseAfterOneReferenceIsRefused) {
    ASSERT_EQ(Create(4), 0u);
    ASSERT_NE(Reference(1, 8, 0), nullptr);
    EXPECT_EQ(Release(1), 0u);
    EXPECT_EQ(Release(1), kHostReqSharedError);
}

TEST_F(SharedRecordTest, IndexRulesAndTheFreshBlockIndex) {
    ASSERT_EQ(Create(15), 0u);
    EXPECT_EQ(Reference(15, 8, 0), nullptr);  // at the count
    EXPECT_EQ(Release(15), kHostReqSharedError);
    void* fresh = Reference(14, 32, 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(Rec(14)->ref_count, 0u);  // no record for index 14
    EXPECT_EQ(Release(14, fresh), 0u);
    EXPECT_FALSE(Win32IsLiveHeapBlock(fresh));
    int not_a_block = 0;
    EXPECT_EQ(Release(14, &not_a_block), 0u);  // a foreign pointer is not freed
    EXPECT_EQ(plat::TrackedBadFrees(), 0u);
    EXPECT_EQ(Create(4), kHostReqSharedError);  // one table per process
    EXPECT_EQ(count_, 15u);
}

TEST_F(SharedRecordTest, FailedBlockAllocationClearsTheRecord) {
    ASSERT_EQ(Create(4), 0u);
    plat::FaultArm("alloc.heap", 1);
    EXPECT_EQ(Reference(2, 16, 5), nullptr);
    const HostSharedRecord zero{};
    EXPECT_EQ(std::memcmp(Rec(2), &zero, sizeof zero), 0);
}

TEST_F(SharedRecordTest, SharedStateAndAdapterBlock) {
    EXPECT_EQ(HostGetSharedState(2), &table_);
    EXPECT_EQ(HostGetSharedState(3), &count_);
    auto* block = static_cast<uint8_t*>(HostGetSharedState(1));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[1], 0);
    EXPECT_EQ(block[2], 0xA2);
    EXPECT_EQ(block[119], static_cast<uint8_t>(0xA0 + 119));
    EXPECT_EQ(HostGetSharedState(4), nullptr);
    EXPECT_EQ(plat::DebuggerStopCount(), 1u);

    std::vector<uint8_t> out;
    Answer a = Ask(GlHostServiceRequest, kHostReqAdapterBlock, 0, 120, &out);
    EXPECT_EQ(a.result, 0u);
    EXPECT_EQ(std::memcmp(out.data(), block, 120), 0);
}

TEST_F(HostRequestTest, SharedRecordsNeedTheSharedState) {
    ULONG count = 4;
    EXPECT_EQ(GlHostServiceRequest(0, kHostReqCreateShared, &count, sizeof count, nullptr, 0, nullptr), 0u);
    HostReferenceSharedIn in{1, 8, 0};
    void* answer = &count;
    EXPECT_EQ(GlHostServiceRequest(0, kHostReqReferenceShared, &in, sizeof in, &answer, sizeof answer, nullptr), 0u);
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(plat::TrackedLiveCountKind("heap"), 0u);
}

}  // namespace
