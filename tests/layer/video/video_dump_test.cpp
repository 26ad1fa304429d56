// The decode debug dumps: the formatter by table, the register dump's lines
// and file names per mode and picture type, the option that turns them on
// and the directory it names, and an open failure that writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "layer/video/video_codegen.h"
#include "layer/video/video_dump.h"
#include "platform/base/sandbox.h"
#include "tests/layer/video/video_fixture.h"

namespace {

using namespace video_test;

// Formats into a buffer of exactly `size` bytes and returns the text up to the terminator. The '#'
// fill exposes bytes the formatter did not write, and the returned length is checked against the
// terminated text. Size 0 still allocates one byte so the pointer is valid, and hands the buffer
// back unread.
std::string Text(const char* format, std::initializer_list<VideoFormatArg> args, ULONG size = 128) {
    std::string out(size ? size : 1, '#');
    const ULONG n = VideoFormatText(out.data(), size, format, args);
    if (!size) return out;
    EXPECT_EQ(n, std::strlen(out.c_str()));
    return out.c_str();
}

TEST(VideoFormatText, ConversionsByTable) {
    struct Case {
        const char* format;
        // An initializer_list does not own its elements. Aggregate initialisation keeps each
        // backing array alive as long as `cases`; a constructor on Case would end that and leave
        // the lists dangling.
        std::initializer_list<VideoFormatArg> args;
        const char* text;
    };
    // The rows fix the edge rules: a width pads with zeros but never cuts (123 under %02d stays
    // 123), %x gives eight digits even without a width, and %f keeps at least one decimal and
    // becomes LARGE at 2e9 of either sign. An unknown conversion leaves its letter, a lone
    // trailing percent vanishes, and a missing argument prints nothing.
    const Case cases[] = {
        {"%d", {-7}, "-7"},
        {"%d", {0}, "0"},
        {"%d|%d", {123456, -2147483647 - 1}, "123456|-2147483648"},
        {"%03d", {7}, "007"},
        {"%02d", {123}, "123"},
        {"%05d", {42}, "00042"},
        {"%x", {0xABCu}, "00000ABC"},
        {"%08x %08x", {0xC04u, 0xFFFFFFFFu}, "00000C04 FFFFFFFF"},
        {"%f", {1.5}, "1.5"},
        {"%f", {2.25}, "2.25"},
        {"%f", {1.05}, "1.05"},
        {"%f", {-3.125}, "-3.125"},
        {"%f", {7.0}, "7.0"},
        {"%f", {2e9}, "LARGE"},
        {"%f", {-2e9}, "LARGE"},
        {"%f", {1999999999.5}, "1999999999.5"},
        {"%s\\x", {"dir"}, "dir\\x"},
        {"100%", {}, "100"},
        {"a%qb", {}, "aqb"},
        {"%d %d", {1}, "1 "},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.format, c.args), c.text) << c.format;
}

// The size counts the terminator: 5 bytes hold four digits, 1 byte holds an empty string, and size
// 0 must not write even the terminator.
TEST(VideoFormatText, CutAtTheBufferSize) {
    EXPECT_EQ(Text("%08x", {0x12345678u}, 5), "1234");
    EXPECT_EQ(Text("abcdef", {}, 1), "");
    char untouched = 'z';
    EXPECT_EQ(VideoFormatText(&untouched, 0, "abc", {}), 0u);
    EXPECT_EQ(untouched, 'z');
}

// Dumps through the layer context of a decode object, into the sandbox's
// D: directories of the test.
class VideoDumpTest : public VideoObjectTest {
protected:
    void SetUp() override {
        VideoObjectTest::SetUp();
        if (HasFatalFailure()) return;
        // Process id and test name keep concurrent runs out of each other's directories;
        // remove_all then clears leftovers from an earlier process with the same id.
        root_ = ::testing::TempDir() + "video_dumps_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(root_);
        plat::SandboxSetRoot(root_);
        ::mkdir((root_ + "/D").c_str(), 0700);
        ::mkdir((root_ + "/D/reg").c_str(), 0700);
        ::mkdir((root_ + "/D/YUV").c_str(), 0700);
        ::mkdir((root_ + "/D/description").c_str(), 0700);
        v_ = Device();
        Configure(true);
    }
    // The configuration and sandbox root are set outside the fixture, so both are reset here or
    // they would carry into the next test. The tree is deleted only once the root no longer points
    // into it.
    void TearDown() override {
        VdecSetDumpConfig(nullptr);
        Drop(v_);
        plat::SandboxSetRoot("");
        std::filesystem::remove_all(root_);
        VideoObjectTest::TearDown();
    }
    void Configure(bool on, const char* reg = "\\??\\D:\\reg") {
        VdecDumpConfig c{};
        c.enabled = on;
        std::snprintf(c.registers, sizeof c.registers, "%s", reg);
        std::snprintf(c.pictures, sizeof c.pictures, "%s", "\\??\\D:\\YUV");
        std::snprintf(c.descriptions, sizeof c.descriptions, "%s", "\\??\\D:\\description");
        VdecSetDumpConfig(&c);
    }
    void Mode(ULONG mode, ULONG coding_or_slice) {
        v_->decode_mode = mode;
        VdecState* st = VdecStateOf(ctx_);
        ASSERT_NE(st, nullptr);
        st->slice_type = coding_or_slice;
        st->pic.coding_type = coding_or_slice;
        st->pic.valid = 1;
    }
    std::string Read(const std::string& relative) {
        std::ifstream f(root_ + "/" + relative, std::ios::binary);
        // A marker instead of an empty string, so a file never created differs from one created
        // empty.
        if (!f) return "<missing>";
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::string root_;
    VideoObject* v_ = nullptr;
};

TEST_F(VideoDumpTest, RegisterLinesOddWordDropped) {
    Mode(161, 1);
    // Two pairs and a leftover word. The expected lines keep only the low half of each first word,
    // so 0x12340C04 prints as 00000C04, while the second word prints whole; 0x77 has no partner
    // and is dropped.
    const ULONG words[5] = {0xFE050000, 2, 0x12340C04, 0xABCDEF01, 0x77};
    VdecDumpRegisters(ctx_, words, 5);
    EXPECT_EQ(Read("D/reg/WMV9Reg000_P.txt"), "00000000 00000002\n00000C04 ABCDEF01\n");
}

TEST_F(VideoDumpTest, NamesByModeAndPictureType) {
    struct Case {
        ULONG mode, type;  // type: WMV9/VC-1 coding type, or the mode 14/15 slice type
        const char* name;
    };
    const ULONG pair[2] = {0xC00, 1};
    // One counter runs across all modes, so the row order matters: row n expects number n, with
    // three digits in the WMV9Reg names and two in the Register names.
    const Case cases[] = {
        {160, 0, "D/reg/WMV9Reg000_I.txt"}, {144, 1, "D/reg/WMV9Reg001_P.txt"}, {162, 2, "D/reg/WMV9Reg002_B.txt"},
        {14, 0, "D/reg/Register03_P.txt"},  {15, 1, "D/reg/Register04_B.txt"},  {14, 2, "D/reg/Register05_I.txt"},
        {75, 0, "D/reg/Register06.txt"},
    };
    for (const Case& c : cases) {
        Mode(c.mode, c.type);
        VdecDumpRegisters(ctx_, pair, 2);
        EXPECT_EQ(Read(c.name), "00000C00 00000001\n") << c.name;
    }
    // The register list takes its type; a type of none of the three writes
    // nothing and takes no number.
    Mode(161, 0);
    VdecDumpRegisterList(ctx_, pair, 2, 9);
    VdecDumpRegisterList(ctx_, pair, 2, kVdecDumpB);
    EXPECT_EQ(Read("D/reg/WMV9Reg007_B.txt"), "00000C00 00000001\n");
}

TEST_F(VideoDumpTest, CounterSevenGivesThreeDigits) {
    Mode(160, 0);
    const ULONG pair[2] = {0xC00, 1};
    // Eight dumps take numbers 0 to 7, so only the last creates the file checked below.
    for (int i = 0; i < 8; ++i) VdecDumpRegisters(ctx_, pair, 2);
    EXPECT_NE(Read("D/reg/WMV9Reg007_I.txt"), "<missing>");
}

TEST_F(VideoDumpTest, PictureAndDescriptionNumbers) {
    Mode(14, 2);
    const char data[] = "YUV!";
    VdecDumpPicture(ctx_, data, 4);
    VdecDumpPicture(ctx_, data, 4);
    EXPECT_EQ(Read("D/YUV/00000_I_Picture.yuv"), "YUV!");
    EXPECT_EQ(Read("D/YUV/00001_I_Picture.yuv"), "YUV!");
    // Descriptions carry the number of the latest picture, 01 after two pictures, and do not
    // advance it. Index -1 selects the picture's own file, while 12 becomes MB12.
    VdecDumpDescriptor(ctx_, data, 4, -1);
    VdecDumpDescriptor(ctx_, data, 3, 12);
    EXPECT_EQ(Read("D/description/Des01_I_Picture_Des.txt"), "YUV!");
    EXPECT_EQ(Read("D/description/Des01_I_MB12.txt"), "YUV");
    // No picture or description files for the WMV9/VC-1 modes.
    Mode(161, 1);
    VdecDumpPicture(ctx_, data, 4);
    // 00002 is the number the next picture would have taken.
    EXPECT_EQ(Read("D/YUV/00002_P_Picture.yuv"), "<missing>");
}

TEST_F(VideoDumpTest, OffByDefaultAndNoDirectoryCreated) {
    Mode(161, 1);
    const ULONG pair[2] = {0xC00, 1};
    Configure(false);
    VdecDumpRegisters(ctx_, pair, 2);
    EXPECT_EQ(Read("D/reg/WMV9Reg000_P.txt"), "<missing>");
    // A directory that does not exist: the open fails, nothing is written,
    // no directory is made, and the next dump still works.
    Configure(true, "\\??\\D:\\absent");
    VdecDumpRegisters(ctx_, pair, 2);
    struct stat st{};
    EXPECT_NE(::stat((root_ + "/D/absent").c_str(), &st), 0);
    Configure(true);
    VdecDumpRegisters(ctx_, pair, 2);
    // Still number 000: neither the disabled dump nor the failed open has used up a name by this
    // point.
    EXPECT_EQ(Read("D/reg/WMV9Reg000_P.txt"), "00000C00 00000001\n");
}

}  // namespace
