#include "qmRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const quarvelKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennix\\QUARVEL";

class Registry : public testing::Test {
protected:
    void SetUp() override {
        path_ = fs::temp_directory_path() /
                ("qm-reg-" + std::to_string(getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name() + ".reg");
        setenv("QM_REGISTRY_FILE", path_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QM_REGISTRY_FILE");
        fs::remove(path_);
    }
    void write(const std::string& text) { std::ofstream(path_) << text; }
    std::string contents() const {
        std::ifstream in(path_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path path_;
};

TEST_F(Registry, ReadsStringsAndDwordsByExactValueName) {
    write("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennix\\QUARVEL]\n"
          "\"installation directory\"=\"/wrong\"\n"
          "\"Broken\"=dword:zz\n"
          "\"Installation Directory\"=\"/opt/q \\\"x\\\"\"\n"
          "\"Count\"=dword:0000001a\n");
    char text[256] = {};
    int n = 0;
    EXPECT_TRUE(qmRegistryReadValue(quarvelKey, "Installation Directory", qmRegString, &n, text,
                                    sizeof text));
    EXPECT_STREQ(text, "/opt/q \"x\"");
    EXPECT_EQ(n, -1);
    EXPECT_TRUE(qmRegistryReadValue(quarvelKey, "Count", qmRegDword, &n, nullptr, 0));
    EXPECT_EQ(n, 26);
    EXPECT_FALSE(qmRegistryReadValue(quarvelKey, "Broken", qmRegDword, &n, nullptr, 0))
        << "a value that cannot be read is skipped";
    EXPECT_FALSE(qmRegistryReadValue(quarvelKey, "INSTALLATION DIRECTORY", qmRegString, nullptr,
                                     text, sizeof text));
    char dir[256];
    ASSERT_TRUE(qmInstallationDirectory(dir));
    EXPECT_STREQ(dir, "/opt/q \"x\"");
}

TEST_F(Registry, UnknownRootNameFailsWithoutTouchingTheFile) {
    write("");
    for (const char* key : {"HKLM\\SOFTWARE\\X", "hkey_local_machine\\SOFTWARE\\X", "", "\\X"}) {
        char text[16];
        EXPECT_FALSE(qmRegistryReadValue(key, "V", qmRegString, nullptr, text, sizeof text)) << key;
    }
    EXPECT_EQ(contents(), "");
}

TEST_F(Registry, MissingKeyIsCreatedEmptyAndReadFails) {
    write("[HKEY_CURRENT_USER\\Other]\n\"A\"=\"b\"\n");
    char dir[256];
    EXPECT_FALSE(qmInstallationDirectory(dir));
    EXPECT_EQ(dir[0], 0);
    EXPECT_EQ(contents(), "[HKEY_CURRENT_USER\\Other]\n\"A\"=\"b\"\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennix\\QUARVEL]\n");
    // The key now exists: a second read neither fails to find it nor adds it again.
    EXPECT_FALSE(qmInstallationDirectory(dir));
    EXPECT_EQ(contents(), "[HKEY_CURRENT_USER\\Other]\n\"A\"=\"b\"\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennix\\QUARVEL]\n");
}

TEST_F(Registry, StringsAreCutToTheBuffer) {
    write("[HKEY_USERS\\K]\n\"V\"=\"abcdefgh\"\n");
    char text[4];
    EXPECT_TRUE(qmRegistryReadValue("HKEY_USERS\\K\\", "V", qmRegString, nullptr, text, sizeof text));
    EXPECT_STREQ(text, "abc");
}

TEST_F(Registry, DomainValueFitsOrIsCutWithoutTerminator) {
    write("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters]\n"
          "\"Domain\"=\"example.org\"\n");
    char buf[16];
    EXPECT_EQ(qmGetDomainName(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "example.org");
    char small[8];
    EXPECT_EQ(qmGetDomainName(small, sizeof small), 0);
    EXPECT_EQ(std::string(small, sizeof small), "example.");
    char exact[12];
    EXPECT_EQ(qmGetDomainName(exact, sizeof exact), 0);
    EXPECT_STREQ(exact, "example.org");
}

TEST(RegistryFile, DefaultsToTheDirectoryAboveBin) {
    unsetenv("QM_REGISTRY_FILE");
    std::string file = qmRegistryFile();
    EXPECT_EQ(fs::path(file).filename(), "quarvel.reg");
}

} // namespace
