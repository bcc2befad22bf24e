#include "diagnostic_capture.h"
#include "modules/test_module.h"
#include "qmMessage.h"
#include "qmModule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string moduleDir = QM_TEST_MODULE_DIR;

// Captures the diagnostic stream and standard output while a scan runs.
class Captured {
public:
    Captured() {
        diag_ = std::tmpfile();
        qmSetDiagnosticStream(diag_);
        std::fflush(stdout);
        savedStdout_ = dup(1);
        out_ = std::tmpfile();
        dup2(fileno(out_), 1);
    }
    ~Captured() { restore(); }
    void restore() {
        if (savedStdout_ < 0) return;
        std::fflush(stdout);
        dup2(savedStdout_, 1);
        close(savedStdout_);
        savedStdout_ = -1;
        qmSetDiagnosticStream(stderr);
    }
    std::string diagnostics() { return fileText(diag_); }
    std::string output() {
        std::fflush(stdout);
        return fileText(out_);
    }

private:
    FILE* diag_;
    FILE* out_;
    int savedStdout_ = -1;
};

class Loader : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("qm-mod-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string copyInto(const std::string& sub, const std::string& module) {
        fs::create_directories(dir_ / sub);
        fs::path to = dir_ / sub / module;
        fs::copy_file(moduleDir + "/" + module, to);
        return to.string();
    }
    std::string names(const qmModuleRegistry& r) {
        std::string s;
        for (size_t i = 0; i < r.count(); ++i) s += r.at(i)->typeName() + "=" + r.at(i)->signature() + ";";
        return s;
    }
    fs::path dir_;
};

TEST_F(Loader, PathListScansItsDirectoryAndFileOnly) {
    copyInto("one", "qmTestA.so");
    std::string c = copyInto("two", "qmTestC.so");
    copyInto("unlisted", "qmTestC.so");
    qmModuleRegistry registry("qmCompressor");
    registry.scanPathList(";;" + (dir_ / "one").string() + ";" + c + ";" +
                          (dir_ / "missing").string() + ";");
    // Signatures are read from each module; the empty one and the authentication one are not
    // codec types.
    EXPECT_EQ(names(registry), "qmTestA=[Test]qmTestA;qmTestNoImpl=[Test]NoImpl;qmTestC=[Test]qmTestC;");
    ASSERT_NE(registry.byName("qmTestC"), nullptr);
    EXPECT_EQ(registry.byName("qmTestC")->libraryPath(), c);
    EXPECT_EQ(registry.byName("qmTestEmpty"), nullptr);
    EXPECT_EQ(registry.byName("qmtesta"), nullptr);
}

TEST_F(Loader, DuplicatesAcrossDirectoriesKeepTheFirstAndWarn) {
    std::string first = copyInto("env", "qmTestA.so");
    std::string second = copyInto("install", "qmTestA.so");
    Captured captured;
    qmModuleRegistry registry("qmCompressor");
    registry.scanPathList((dir_ / "env").string());
    registry.scanPathList((dir_ / "install").string());
    captured.restore();
    EXPECT_EQ(registry.count(), 2u);
    EXPECT_EQ(registry.byName("qmTestA")->libraryPath(), first);
    std::string diag = captured.diagnostics();
    EXPECT_NE(diag.find("Warning: duplicate module type \"qmTestA\" in " + second + " (original in " +
                        first + "), ignored\n"),
              std::string::npos)
        << diag;
    EXPECT_NE(diag.find("duplicate module type \"qmTestNoImpl\""), std::string::npos) << diag;
}

// The same file reached twice (its directory named again, or by another path to it) is no
// duplicate: nothing is said.
TEST_F(Loader, TheSameFileReachedTwiceIsNoDuplicate) {
    const std::string file = copyInto("install", "qmTestA.so");
    std::filesystem::create_directory_symlink(dir_ / "install", dir_ / "again");
    Captured captured;
    qmModuleRegistry registry("qmCompressor");
    registry.scanPathList((dir_ / "install").string() + ";" + (dir_ / "again").string() + ";" +
                          file);
    captured.restore();
    EXPECT_EQ(registry.count(), 2u);
    EXPECT_EQ(registry.byName("qmTestA")->libraryPath(), file);
    const std::string diag = captured.diagnostics();
    EXPECT_EQ(diag.find("duplicate module type"), std::string::npos) << diag;
}

TEST_F(Loader, LibrariesWithoutExportsAreSkippedWithAStandardOutputLine) {
    copyInto("d", "qmHidden.so");
    std::ofstream(dir_ / "d" / "junk.so") << "not a library";
    std::ofstream(dir_ / "d" / "readme.txt") << "not a module name";
    Captured captured;
    qmModuleRegistry registry("qmCompressor");
    registry.scanPathList((dir_ / "d").string());
    captured.restore();
    EXPECT_EQ(registry.count(), 0u);
    EXPECT_EQ(captured.output(), "No exported symbols in DLL, cannot load.\n"
                                 "No exported symbols in DLL, cannot load.\n");
    EXPECT_EQ(captured.diagnostics(), "") << "no box and no report for a file without exports";
}

TEST_F(Loader, InstancesShareOneLoadOfTheirLibrary) {
    std::string path = copyInto("m", "qmTestA.so");
    qmModuleRegistry registry("qmCompressor");
    registry.scanPathList(path);
    qmModuleTypeInfo* type = registry.byName("qmTestA");
    ASSERT_NE(type, nullptr);

    auto* a = dynamic_cast<qmTestInstance*>(type->qmCreateInstance());
    auto* b = dynamic_cast<qmTestInstance*>(type->qmCreateInstance());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_STREQ(a->typeName(), "qmTestA");
    EXPECT_EQ(a->moduleData(), b->moduleData()) << "the library was loaded twice";
    ASSERT_EQ(a->library(), b->library());
    qmLibrary* library = a->library();
    EXPECT_EQ(qmLibraryReferences(library), 3) << "the type info and each instance hold one";
    EXPECT_NE(qmDlsym(library, "qmTestA_TYPEIMPL"), nullptr);
    EXPECT_EQ(qmDlsym(library, "qmTestA_TYPEIMP"), nullptr);

    qmDestroyInstance(a);
    EXPECT_EQ(qmLibraryReferences(library), 2);
    qmDestroyInstance(b);
    EXPECT_EQ(qmLibraryReferences(library), 1);

    EXPECT_EQ(registry.byName("qmTestNoImpl")->qmCreateInstance(), nullptr)
        << "a type without its type object cannot be created";
}

TEST_F(Loader, AuthenticationTagsFindModulesThenBuiltins) {
    copyInto("auth", "qmTestA.so");
    std::ofstream(dir_ / "registry.reg") << "";
    setenv("QM_REGISTRY_FILE", (dir_ / "registry.reg").c_str(), 1);
    setenv("QM_AUTH_PATH", (dir_ / "auth").c_str(), 1);
    Captured captured;
    qmLoadable* first = qmAuthForTag("AUTH-LOADERTEST");
    captured.restore();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(dynamic_cast<qmTestInstance*>(first)->typeName(), "qmTestAuthType");
    EXPECT_EQ(qmAuthForTag("AUTH-LOADERTEST"), first) << "instances are kept per tag";
    EXPECT_NE(captured.diagnostics().find("The registry entry for Quarvel is corrupted.\r\n"
                                          "You may need to reinstall quarvel."),
              std::string::npos);

    EXPECT_EQ(qmAuthForTag("AUTH-UNKNOWN"), nullptr);
    struct Builtin : qmLoadable {} one, two;
    qmRegisterBuiltinAuth("AUTH-UNKNOWN", &one);
    EXPECT_EQ(qmAuthForTag("AUTH-UNKNOWN"), &one);
    qmRegisterBuiltinAuth("AUTH-UNKNOWN", &two);
    EXPECT_EQ(qmAuthForTag("AUTH-UNKNOWN"), &two) << "registering again replaces";
    unsetenv("QM_AUTH_PATH");
    unsetenv("QM_REGISTRY_FILE");
}

} // namespace
