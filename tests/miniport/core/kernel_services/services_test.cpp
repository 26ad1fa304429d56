// The power-state callback, the companion spin lock, the absolute registry
// writer and the sandboxed file operations.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include "platform/base/fault.h"
#include "platform/base/log.h"
#include "platform/base/registry.h"
#include "platform/base/sandbox.h"
#include "tests/miniport/core/kernel_services/kernel_services_fixture.h"

namespace {

using ServicesTest = KernelServicesTest;

PVOID Arg(ULONG_PTR v) { return reinterpret_cast<PVOID>(v); }

TEST_F(ServicesTest, PowerStateBytesFollowAcStatusOnly) {
    PowerStateContext power{0xAA, 0xBB};
    PVOID registration = nullptr;
    ASSERT_EQ(RegisterPowerStateCallback(&registration, &power), STATUS_SUCCESS);
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(NtosGetCounters().object_references, 0u);  // the object reference is released

    const struct {
        const char* name;
        ULONG_PTR argument1;
        ULONG_PTR argument2;
        PowerStateContext expected;
    } cases[] = {
        {"policy change", PO_CB_SYSTEM_POWER_POLICY, 0, {0xAA, 0xBB}},
        {"state lock", PO_CB_SYSTEM_STATE_LOCK, 1, {0xAA, 0xBB}},
        {"on battery", PO_CB_AC_STATUS, 0, {1, 1}},
        {"button collision", PO_CB_BUTTON_COLLISION, 0, {0xAA, 0xBB}},
        {"on AC power", PO_CB_AC_STATUS, 1, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        power = {0xAA, 0xBB};
        NtosNotifyCallback(u"\\Callback\\PowerState", Arg(c.argument1), Arg(c.argument2));
        EXPECT_EQ(power.on_battery, c.expected.on_battery);
        EXPECT_EQ(power.changed, c.expected.changed);
    }

    UnregisterPowerStateCallback(&registration);
    EXPECT_EQ(registration, nullptr);
    power = {0xAA, 0xBB};
    NtosNotifyCallback(u"\\Callback\\PowerState", Arg(PO_CB_AC_STATUS), Arg(0));
    EXPECT_EQ(power.changed, 0xBB);
    UnregisterPowerStateCallback(&registration);
    ExpectNothingLeft();
}

TEST_F(ServicesTest, PowerStateRegistrationFailures) {
    PowerStateContext power{};
    PVOID registration = Arg(1);
    plat::FaultArm("ntos.ExCreateCallback", 1, STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(RegisterPowerStateCallback(&registration, &power), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(registration, nullptr);
    ExpectNothingLeft();

    plat::FaultArm("ntos.ExRegisterCallback", 1);
    EXPECT_EQ(RegisterPowerStateCallback(&registration, &power), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(registration, nullptr);
    ExpectNothingLeft();

    EXPECT_EQ(RegisterPowerStateCallback(nullptr, &power), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(RegisterPowerStateCallback(&registration, nullptr), STATUS_INVALID_PARAMETER);
    ExpectNothingLeft();
}

TEST_F(ServicesTest, CompanionSpinLock) {
    VIPAcquireSpinLock(0, 0, 1, 2);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    EXPECT_EQ(NtosGetCounters().locks_held, 1u);
    // Taking it again on the same thread would never return: refused.
    VIPAcquireSpinLock(0, 0, 3, 4);
    EXPECT_TRUE(plat::LogContains("VIPAcquireSpinLock wrong !!! \n"));
    EXPECT_EQ(NtosGetCounters().locks_held, 1u);
    VIPReleaseSpinLock(0, 0, 1, 2);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);

    plat::LogClear();
    VIPAcquireSpinLock(1, 0, 0x1234, 0x5678);
    EXPECT_TRUE(plat::LogContains("VIPAcquireSpinLock wrong !!! \n"));
    EXPECT_TRUE(plat::LogContains("0x00001234 0x00005678"));
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    VIPReleaseSpinLock(1, 0, 5, 6);
    EXPECT_TRUE(plat::LogContains("VIPReleaseSpinLock wrong !!! \n"));
    plat::LogClear();
    VIPReleaseSpinLock(0, 0, 7, 8);  // not held
    EXPECT_TRUE(plat::LogContains("VIPReleaseSpinLock wrong !!! \n"));
    ExpectNothingLeft();
}

TEST_F(ServicesTest, AbsoluteRegistryDword) {
    const char key[] = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Nivra";
    plat::RegCreateKey(key);
    const ULONG value = 0x12345678;
    EXPECT_EQ(WriteAbsoluteRegistryDword(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Nivra",
                                         u"TestValue", &value),
              STATUS_SUCCESS);
    const auto stored = plat::RegGetValue(key, "TestValue");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->type, plat::REG_DWORD);
    EXPECT_EQ(stored->data.size(), 4u);
    EXPECT_EQ(plat::RegGetDword(key, "TestValue"), value);

    EXPECT_EQ(WriteAbsoluteRegistryDword(u"\\Registry\\Machine\\Missing", u"TestValue", &value),
              STATUS_OBJECT_NAME_NOT_FOUND);
    plat::FaultArm("ntos.RtlWriteRegistryValue", 1, STATUS_ACCESS_DENIED);
    EXPECT_EQ(WriteAbsoluteRegistryDword(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Nivra",
                                         u"Other", &value),
              STATUS_ACCESS_DENIED);
    EXPECT_FALSE(plat::RegGetValue(key, "Other").has_value());
    EXPECT_EQ(WriteAbsoluteRegistryDword(nullptr, u"TestValue", &value), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(WriteAbsoluteRegistryDword(u"\\Registry\\Machine", u"TestValue", nullptr), STATUS_INVALID_PARAMETER);
}

class FileOpsTest : public KernelServicesTest {
protected:
    void SetUp() override {
        KernelServicesTest::SetUp();
        char tmpl[] = "/tmp/nivra-kfile-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        plat::SandboxSetRoot(root_);
        FillKernelFileOps(&ops_);
    }
    void TearDown() override {
        plat::SandboxSetRoot("");
        std::filesystem::remove_all(root_);
        KernelServicesTest::TearDown();
    }
    NTSTATUS Append(const char* path, const std::string& text, BOOLEAN overwrite) {
        HANDLE h = nullptr;
        NTSTATUS s = ops_.create_for_append(&h, path, overwrite, FALSE);
        if (!NT_SUCCESS(s)) return s;
        ULONG written = 0;
        s = ops_.write(h, text.data(), static_cast<ULONG>(text.size()), &written);
        EXPECT_EQ(written, NT_SUCCESS(s) ? text.size() : 0u);
        EXPECT_EQ(ops_.close(h), STATUS_SUCCESS);
        return s;
    }
    std::string ReadAll(const char* path) {
        HANDLE h = nullptr;
        EXPECT_EQ(ops_.open_for_reading(&h, path), STATUS_SUCCESS);
        std::string out;
        char buf[4];
        ULONG got = 0;
        while (ops_.read(h, buf, sizeof(buf), &got) == STATUS_SUCCESS) out.append(buf, got);
        ops_.close(h);
        return out;
    }
    std::string root_;
    KernelFileOps ops_{};
};

TEST_F(FileOpsTest, TableSlotsInOrder) {
    EXPECT_EQ(ops_.create_for_append, &KernelFileCreateForAppend);
    EXPECT_EQ(ops_.close, &KernelFileClose);
    EXPECT_EQ(ops_.open_for_reading, &KernelFileOpenForReading);
    EXPECT_EQ(ops_.read, &KernelFileRead);
    EXPECT_EQ(ops_.write, &KernelFileWrite);
    static_assert(offsetof(KernelFileOps, create_for_append) == 0);
    static_assert(offsetof(KernelFileOps, write) == 4 * sizeof(void*));
}

TEST_F(FileOpsTest, WrittenAppendedAndReadBackInsideTheSandbox) {
    HANDLE dir = nullptr;
    ASSERT_EQ(ops_.create_for_append(&dir, "C:\\nivra", FALSE, TRUE), STATUS_SUCCESS);
    EXPECT_EQ(ops_.close(dir), STATUS_SUCCESS);

    EXPECT_EQ(Append("C:\\nivra\\trace.log", "hello ", FALSE), STATUS_SUCCESS);
    EXPECT_EQ(Append("C:\\nivra\\trace.log", "world", FALSE), STATUS_SUCCESS);  // appended at the end
    EXPECT_EQ(ReadAll("C:\\nivra\\trace.log"), "hello world");
    std::ifstream host(root_ + "/C/nivra/trace.log");
    std::string text((std::istreambuf_iterator<char>(host)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "hello world");

    EXPECT_EQ(Append("\\??\\C:\\nivra\\trace.log", "new", TRUE), STATUS_SUCCESS);  // overwrite
    EXPECT_EQ(ReadAll("C:/nivra/trace.log"), "new");
    ExpectNothingLeft();
}

TEST_F(FileOpsTest, EscapesAndBadArgumentsAreRefused) {
    const struct {
        const char* path;
        NTSTATUS expected;
    } cases[] = {
        {"..\\outside.txt", STATUS_OBJECT_PATH_SYNTAX_BAD},
        {"C:\\nivra\\..\\..\\..\\etc\\passwd", STATUS_OBJECT_PATH_SYNTAX_BAD},
        {"C:/logs/../../x", STATUS_OBJECT_PATH_SYNTAX_BAD},
        {"C:\\logs\\..", STATUS_OBJECT_PATH_SYNTAX_BAD},
        {"\\\\server\\share\\x.txt", STATUS_ACCESS_DENIED},
        {"\\\\.\\PhysicalDrive0", STATUS_ACCESS_DENIED},
        {"\\??\\UNC\\server\\x", STATUS_ACCESS_DENIED},
        {"C:\\x.txt:hidden", STATUS_ACCESS_DENIED},
        {"", STATUS_OBJECT_NAME_INVALID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HANDLE h = reinterpret_cast<HANDLE>(1);
        EXPECT_EQ(ops_.create_for_append(&h, c.path, TRUE, FALSE), c.expected);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(ops_.open_for_reading(&h, c.path), c.expected);
        EXPECT_EQ(h, nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root_).parent_path() / "outside.txt"));
    // A path too long for a counted string is refused, not cut short.
    const std::string long_path = "C:\\" + std::string(0x8000, 'a');
    HANDLE h = nullptr;
    EXPECT_EQ(ops_.create_for_append(&h, long_path.c_str(), TRUE, FALSE), STATUS_OBJECT_NAME_INVALID);

    EXPECT_EQ(ops_.create_for_append(nullptr, "C:\\a.txt", TRUE, FALSE), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ops_.create_for_append(&h, nullptr, TRUE, FALSE), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ops_.open_for_reading(&h, "C:\\missing.txt"), STATUS_OBJECT_NAME_NOT_FOUND);
    char buf[4];
    ULONG bytes = 99;
    EXPECT_EQ(ops_.read(nullptr, buf, 4, &bytes), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(bytes, 0u);
    ASSERT_EQ(ops_.create_for_append(&h, "C:\\a.txt", TRUE, FALSE), STATUS_SUCCESS);
    EXPECT_EQ(ops_.read(h, nullptr, 4, &bytes), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ops_.read(h, buf, 0, &bytes), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ops_.write(h, nullptr, 4, &bytes), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ops_.write(h, buf, 0, &bytes), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ops_.read(h, buf, 4, &bytes), STATUS_ACCESS_DENIED);  // opened for writing
    EXPECT_EQ(ops_.close(h), STATUS_SUCCESS);
    EXPECT_EQ(ops_.close(h), STATUS_INVALID_HANDLE);
    ExpectNothingLeft();
}

TEST_F(FileOpsTest, EachFailingStepOfCreateLeavesNothing) {
    const char* points[] = {"ntos.RtlAnsiStringToUnicodeString", "ntos.ZwCreateFile", "ntos.ZwQueryInformationFile",
                            "ntos.ZwSetInformationFile"};
    for (const char* point : points) {
        SCOPED_TRACE(point);
        plat::FaultArm(point, 1, STATUS_INSUFFICIENT_RESOURCES);
        HANDLE h = nullptr;
        EXPECT_EQ(ops_.create_for_append(&h, "C:\\f.txt", FALSE, FALSE), STATUS_INSUFFICIENT_RESOURCES);
        plat::FaultDisarm(point);
        EXPECT_EQ(h, nullptr);
        ExpectNothingLeft();
    }
}

}  // namespace
