/*
 * Tests the in-memory registry by writing values under one spelling of a key and reading them back
 * under others, as raw bytes and as typed values. Sets and deletes also feed a change log, and
 * fault points can make opens fail with a chosen status. The text loader is tested with a file of
 * every supported form and with a table of malformed texts that must leave both the keys and the
 * log untouched. State is shared by all calls, so expectations depend on what was set earlier in
 * the same test.
 */
#include "platform/base/registry.h"

#include <fstream>
#include <unistd.h>

#include "base_fixture.h"
#include "platform/base/fault.h"
#include "platform/base/status.h"

namespace {

using RegistryTest = BaseTest;

const char kKey[] = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\nivra";

TEST_F(RegistryTest, RootSpellingsAndCaseNameTheSameKey) {
    // These differ in root name, letter case, a missing leading backslash, doubled separators, a
    // forward slash and a trailing backslash. Normalising has to remove all of these differences,
    // as keys are matched by the resulting text.
    const char* spellings[] = {
        "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\nivra",
        "HKLM\\System\\CurrentControlSet\\Services\\nivra",
        "hklm\\system\\currentcontrolset\\services\\NIVRA",
        "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\nivra",
        "\\REGISTRY\\MACHINE\\\\System/CurrentControlSet\\Services\\nivra\\",
        "Registry\\Machine\\System\\CurrentControlSet\\Services\\nivra",
    };
    const std::string norm = "\\REGISTRY\\MACHINE\\SYSTEM\\CURRENTCONTROLSET\\SERVICES\\NIVRA";
    // Written through the first spelling alone and then read through each of them. The value name
    // is also asked for in another case.
    plat::RegSetDword(spellings[0], "Answer", 42);
    for (const char* s : spellings) {
        SCOPED_TRACE(s);
        EXPECT_EQ(plat::RegNormalizeKey(s), norm);
        EXPECT_TRUE(plat::RegKeyExists(s));
        EXPECT_EQ(plat::RegGetDword(s, "answer"), 42u);
    }
    // Setting a value created the parents too.
    EXPECT_TRUE(plat::RegKeyExists("HKLM\\System\\CurrentControlSet"));
    EXPECT_FALSE(plat::RegKeyExists("HKLM\\System\\Other"));
}

TEST_F(RegistryTest, BinaryDwordAndWideStringRoundTrip) {
    // Zero bytes at both ends and bytes from 0x80 up would expose code that treats the data as a C
    // string or as signed characters.
    const uint8_t bin[] = {0x00, 0x01, 0x7f, 0x80, 0xff, 0x00};
    plat::RegSetBinary(kKey, "Blob", bin, sizeof bin);
    // A null pointer is accepted with size zero. The value then exists with no data, which differs
    // from a missing value.
    plat::RegSetBinary(kKey, "Empty", nullptr, 0);
    plat::RegSetDword(kKey, "Word", 0xA1B2C3D4u);
    plat::RegSetWideString(kKey, "Name", u"Nv\u00e9");

    auto blob = plat::RegGetValue(kKey, "BLOB");
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->type, plat::REG_BINARY);
    EXPECT_EQ(blob->data, std::vector<uint8_t>(bin, bin + sizeof bin));

    auto empty = plat::RegGetValue(kKey, "Empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->type, plat::REG_BINARY);
    EXPECT_TRUE(empty->data.empty());

    auto word = plat::RegGetValue(kKey, "Word");
    ASSERT_TRUE(word);
    // Dwords are stored low byte first, so 0xA1B2C3D4 becomes D4 C3 B2 A1 on a host of any byte
    // order.
    EXPECT_EQ(word->data, (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));

    auto name = plat::RegGetValue(kKey, "name");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->type, plat::REG_SZ);
    // Strings are kept as UTF-16, low byte first, with their terminator: three characters and a
    // zero make 8 bytes.
    EXPECT_EQ(name->data, (std::vector<uint8_t>{'N', 0, 'v', 0, 0xE9, 0, 0, 0}));

    // A dword read of a value that is not a 4-byte REG_DWORD gives nothing.
    EXPECT_FALSE(plat::RegGetDword(kKey, "Blob"));
    EXPECT_FALSE(plat::RegGetDword(kKey, "Missing"));
    EXPECT_FALSE(plat::RegGetValue("HKLM\\Nowhere", "Blob"));
}

TEST_F(RegistryTest, ValueNamesKeepFirstSpellingAndOverwriteInPlace) {
    plat::RegSetDword(kKey, "CamelCase", 1);
    plat::RegSetDword(kKey, "CAMELCASE", 2);
    plat::RegSetDword(kKey, "Other", 3);
    auto names = plat::RegValueNames(kKey);
    // The second set matched the first name without regard to case and replaced its data, so two
    // names remain from three sets, in the order they were first added.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "CamelCase");
    EXPECT_EQ(names[1], "Other");
    EXPECT_EQ(plat::RegGetDword(kKey, "camelcase"), 2u);
}

TEST_F(RegistryTest, ChangeLogRecordsSetsAndDeletes) {
    plat::RegSetDword("HKLM\\A", "X", 7);
    EXPECT_TRUE(plat::RegDeleteValue("\\Registry\\Machine\\a", "x"));
    EXPECT_FALSE(plat::RegDeleteValue("HKLM\\A", "X"));
    EXPECT_FALSE(plat::RegDeleteValue("HKLM\\Missing", "X"));
    const auto& log = plat::RegChangeLog();
    // Four calls ran but two entries exist: deleting a value that is already gone, or one under a
    // missing key, returns false and logs nothing.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].key, "\\REGISTRY\\MACHINE\\A");
    EXPECT_EQ(log[0].name, "X");
    EXPECT_EQ(log[0].type, plat::REG_DWORD);
    EXPECT_FALSE(log[0].deleted);
    // The log holds the key in normalised form but the value name as the caller of that operation
    // spelled it, hence "x" here and "X" in the first entry.
    EXPECT_EQ(log[1].name, "x");
    EXPECT_TRUE(log[1].deleted);
    EXPECT_FALSE(plat::RegGetValue("HKLM\\A", "X"));
    plat::RegClearChangeLog();
    EXPECT_TRUE(plat::RegChangeLog().empty());
}

TEST_F(RegistryTest, OpenFailsForMissingKeysAndArmedPoints) {
    plat::RegCreateKey(kKey);
    plat::RegCreateKey("HKLM\\Software\\Other");
    int32_t st = 0;
    EXPECT_TRUE(plat::RegOpenKey(kKey, &st));
    EXPECT_EQ(st, STATUS_SUCCESS);
    EXPECT_FALSE(plat::RegOpenKey("HKLM\\Software\\Missing", &st));
    EXPECT_EQ(st, STATUS_OBJECT_NAME_NOT_FOUND);

    // Any open.
    plat::FaultArm("reg.open", 1, STATUS_ACCESS_DENIED);
    // The status comes from the armed point, not from the key, which exists. The point fires once,
    // so the next open succeeds.
    EXPECT_FALSE(plat::RegOpenKey(kKey, &st));
    EXPECT_EQ(st, STATUS_ACCESS_DENIED);
    EXPECT_TRUE(plat::RegOpenKey(kKey));

    // One key, named in any spelling through its normalised form.
    plat::FaultArm("reg.open:" + plat::RegNormalizeKey("hklm\\system\\currentcontrolset\\services\\nivra"),
                   1, STATUS_INSUFFICIENT_RESOURCES, true);
    // The armed name ends in one normalised key, so opening a different key is unaffected. The
    // final true makes the point persist: both later opens of the armed key fail although the
    // count is 1.
    EXPECT_TRUE(plat::RegOpenKey("HKLM\\Software\\Other"));
    EXPECT_FALSE(plat::RegOpenKey(kKey, &st));
    EXPECT_EQ(st, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_FALSE(plat::RegOpenKey("HKLM\\System\\CurrentControlSet\\Services\\NIVRA"));
    // Seven opens were made, two before the first fault was armed, two after it and three after
    // the second. Successful, missing and faulted opens all count, including those stopped by the
    // point for a single key.
    EXPECT_EQ(plat::FaultCalls("reg.open"), 7u);  // every open above
}

TEST_F(RegistryTest, LoadsValuesFromATextFile) {
    // Besides each value type this covers comments, blank lines, a CRLF ending, spaces around
    // names and values, hex digits in both cases, escaped quotes and backslashes, UTF-8 text and a
    // key without values.
    const char text[] =
        "; driver options\n"
        "# another comment\n"
        "\n"
        "[HKLM\\System\\CurrentControlSet\\Control\\Video\\nivra]\r\n"
        "\"Count\"=dword:0000000a\n"
        "  \"Flags\" = dword:FFFFFFFF  \n"
        "\"Table\"=hex:01,02,ff\n"
        "\"None\"=hex:\n"
        "\"Title\"=\"say \\\"hi\\\" \\\\ caf\xc3\xa9\"\n"
        "[\\Registry\\Machine\\Software\\Empty]\n";
    // The process id keeps test processes running at the same time from sharing a file.
    std::string path = ::testing::TempDir() + "nivra_reg_" + std::to_string(getpid()) + ".txt";
    {
        // Binary mode keeps the CRLF as written, and the inner scope closes the stream so that the
        // text is on disk before it is loaded.
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    // Old text in the string shows that a successful load clears it.
    std::string err = "stale";
    ASSERT_TRUE(plat::RegLoadFile(path, &err)) << err;
    EXPECT_TRUE(err.empty());
    std::remove(path.c_str());

    const char key[] = "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\NIVRA";
    EXPECT_EQ(plat::RegGetDword(key, "Count"), 10u);
    EXPECT_EQ(plat::RegGetDword(key, "Flags"), 0xFFFFFFFFu);
    auto table = plat::RegGetValue(key, "Table");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->type, plat::REG_BINARY);
    EXPECT_EQ(table->data, (std::vector<uint8_t>{1, 2, 0xff}));
    auto none = plat::RegGetValue(key, "None");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->data.empty());
    auto title = plat::RegGetValue(key, "Title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->type, plat::REG_SZ);
    std::u16string expect = u"say \"hi\" \\ caf\u00e9";
    std::vector<uint8_t> bytes;
    // Builds the expected bytes low half first. The UTF-8 pair C3 A9 in the file is one character,
    // 0x00E9, and so becomes E9 00; two zero bytes for the terminator follow.
    for (char16_t c : expect) { bytes.push_back(uint8_t(c)); bytes.push_back(uint8_t(c >> 8)); }
    bytes.push_back(0);
    bytes.push_back(0);
    EXPECT_EQ(title->data, bytes);
    EXPECT_TRUE(plat::RegKeyExists("HKLM\\Software\\Empty"));
}

TEST_F(RegistryTest, MalformedTextIsRejectedAndChangesNothing) {
    struct Case { const char* name; const char* text; const char* line; };
    // Each text has one faulty line, and the error must name it, counting from 1. The last case
    // has a good value before the bad line, so it shows that a load applies everything or nothing.
    const Case cases[] = {
        {"value before key", "\"A\"=dword:1\n", "line 1"},
        {"unclosed key", "[HKLM\\X\n", "line 1"},
        {"empty key", "[]\n", "line 1"},
        {"dword too long", "[HKLM\\X]\n\"A\"=dword:123456789\n", "line 2"},
        {"dword not hex", "[HKLM\\X]\n\"A\"=dword:12g4\n", "line 2"},
        {"dword empty", "[HKLM\\X]\n\"A\"=dword:\n", "line 2"},
        {"hex byte too wide", "[HKLM\\X]\n\"A\"=hex:01,123\n", "line 2"},
        {"hex trailing comma", "[HKLM\\X]\n\"A\"=hex:01,\n", "line 2"},
        {"hex not hex", "[HKLM\\X]\n\"A\"=hex:zz\n", "line 2"},
        {"unknown type", "[HKLM\\X]\n\"A\"=qword:1\n", "line 2"},
        {"unterminated name", "[HKLM\\X]\n\"A=dword:1\n", "line 2"},
        {"missing equals", "[HKLM\\X]\n\"A\" dword:1\n", "line 2"},
        {"unterminated string", "[HKLM\\X]\n\"A\"=\"abc\n", "line 2"},
        {"junk after string", "[HKLM\\X]\n\"A\"=\"abc\"x\n", "line 2"},
        {"bad escape", "[HKLM\\X]\n\"A\"=\"a\\nb\"\n", "line 2"},
        {"bare word", "[HKLM\\X]\nA=1\n", "line 2"},
        {"good then bad", "[HKLM\\X]\n\"A\"=dword:1\n\"B\"=dword:\n", "line 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty the registry so that a key left by one case cannot decide the next.
        plat::RegClearAll();
        std::string err;
        EXPECT_FALSE(plat::RegLoadText(c.text, &err));
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
        EXPECT_FALSE(plat::RegKeyExists("HKLM\\X"));
        EXPECT_TRUE(plat::RegChangeLog().empty());
    }
    std::string err;
    EXPECT_FALSE(plat::RegLoadFile("/nonexistent/nivra/reg.txt", &err));
    EXPECT_FALSE(err.empty());
}

}  // namespace
