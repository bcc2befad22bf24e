// The build installed into a temporary prefix and packed as a Debian package: the installed
// programs find their modules by themselves and run a session against the installed
// qmrefserver; the package holds the tree under /opt/quarvel with links in /usr/bin.
#include "install_util.h"
#include "test_dir.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const programs[] = {"qmclient", "qmstream", "qmcodec", "qmrefserver", "qmserver"};

std::string registryText(const std::string& root) {
    return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennix\\QUARVEL]\n\"Installation Directory\"=\"" + root + "\"\n";
}

// The files every installation holds, and only the real modules: no test module travels along.
void expectInstalledTree(const fs::path& root) {
    for (const char* program : programs) {
        EXPECT_TRUE(fs::is_regular_file(root / "bin" / program)) << program;
        EXPECT_TRUE(fs::is_regular_file(root / "share/man/man1" / (std::string(program) + ".1.gz"))) << program;
    }
    std::vector<std::string> modules;
    for (const fs::directory_entry& e : fs::directory_iterator(root / "compress"))
        modules.push_back(e.path().filename().string());
    EXPECT_EQ(modules, std::vector<std::string>{"qmIFCCC.so"});
    ASSERT_TRUE(fs::is_directory(root / "auth"));
    EXPECT_TRUE(fs::is_empty(root / "auth"));
}

// Frames counted in qmstream's report line; -1 when there is none.
int framesReported(const std::string& output) {
    std::smatch m;
    static const std::regex line(R"(qmIFCCC +(\d+) frames in)");
    return std::regex_search(output, m, line) ? std::stoi(m[1]) : -1;
}

// cmake --install of this build into `prefix` (under DESTDIR `stage` when given); the exit
// status, with the output in install.log of the test's directory.
int installBuild(const std::string& prefix, const std::string& stage = {}) {
    const std::string destdir = stage.empty() ? "" : "DESTDIR=" + shellQuote(stage) + " ";
    return runLogged(destdir + shellQuote(QM_CMAKE) + " --install " + shellQuote(QM_BUILD_DIR) + " --prefix " +
                         shellQuote(prefix),
                     testDir() + "install.log");
}

std::string installLog() { return readFile(testDir() + "install.log"); }

TEST(Install, TheInstalledProgramsFindTheirModulesAndRunASession) {
    const fs::path prefix = testDir() + "prefix";
    ASSERT_EQ(installBuild(prefix.string()), 0) << installLog();
    expectInstalledTree(prefix);
    EXPECT_EQ(readFile(prefix / "quarvel.reg"), registryText(prefix.string()));

    // Nothing points the programs anywhere: the registry file of their own tree does.
    const fs::path bin = prefix / "bin";
    ProgramRun list = runProgram({(bin / "qmcodec").string(), "list"}, {});
    EXPECT_EQ(list.status, 0) << list.output;
    EXPECT_NE(list.output.find("qmIFCCC\t"), std::string::npos) << list.output;

    SessionRun session = runSession(bin, {});
    ASSERT_TRUE(session.serverStarted) << "the installed qmrefserver did not announce its port";
    EXPECT_EQ(session.client.status, 0) << session.client.output << session.client.errors;
    EXPECT_GT(framesReported(session.client.output), 0) << session.client.output << session.client.errors;
}

TEST(Install, TheInstalledClientFindsTheCodecModule) {
    const fs::path prefix = testDir() + "prefix";
    ASSERT_EQ(installBuild(prefix.string()), 0) << installLog();
    XvfbServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ClientSessionRun session = runClientSession(prefix / "bin", x.display());
    ASSERT_TRUE(session.serverStarted) << "the installed qmrefserver did not announce its port";
    // -x: the server ends the session after its frames, and the client ends with status 1.
    EXPECT_EQ(session.client.status, 1) << session.client.errors;
    EXPECT_NE(session.client.errors.find("Command-line terminated. Exiting"), std::string::npos)
        << session.client.errors;
    // qmIFCCC is the first codec the loader finds: the client found the module and selected it.
    EXPECT_NE(session.recorded.find("EventSetCompressor 0"), std::string::npos) << session.recorded;
}

TEST(Install, AStagedInstallNamesTheFinalPrefix) {
    const fs::path stage = testDir() + "stage";
    ASSERT_EQ(installBuild("/opt/quarvel", stage.string()), 0) << installLog();
    expectInstalledTree(stage / "opt/quarvel");
    EXPECT_EQ(readFile(stage / "opt/quarvel/quarvel.reg"), registryText("/opt/quarvel"));
}

TEST(Install, APrefixWithABlankAndAQuoteIsWrittenSoThatTheProgramsReadItBack) {
    const fs::path prefix = testDir() + "odd \"place\"";
    ASSERT_EQ(installBuild(prefix.string()), 0) << installLog();
    EXPECT_EQ(readFile(prefix / "quarvel.reg"), registryText(testDir() + "odd \\\"place\\\""));
    ProgramRun list = runProgram({(prefix / "bin/qmcodec").string(), "list"}, {});
    EXPECT_EQ(list.status, 0) << list.output;
    EXPECT_NE(list.output.find("qmIFLLC\t"), std::string::npos) << list.output;
}

TEST(Install, APrefixTheProgramsCouldNotReadBackIsRefused) {
    // The programs read the installation directory into 255 characters.
    std::string prefix = testDir();
    while (prefix.size() <= 255) prefix += "deeper/";
    EXPECT_NE(installBuild(prefix), 0);
    EXPECT_NE(installLog().find("longer than 255"), std::string::npos) << installLog();
    EXPECT_FALSE(fs::exists(prefix)) << "refused, yet something was installed";
}

TEST(DebianPackage, HoldsTheTreeUnderOptWithLinksAndRunsASessionUnpacked) {
    const fs::path out = testDir() + "package";
    ASSERT_EQ(runLogged(shellQuote(QM_CPACK) + " --config " + shellQuote(std::string(QM_BUILD_DIR) + "/CPackConfig.cmake") +
                            " -G DEB -B " + shellQuote(out.string()),
                        testDir() + "cpack.log"),
              0)
        << readFile(testDir() + "cpack.log");
    fs::path deb;
    for (const fs::directory_entry& e : fs::directory_iterator(out))
        if (e.path().extension() == ".deb") deb = e.path();
    ASSERT_FALSE(deb.empty()) << readFile(testDir() + "cpack.log");
    EXPECT_TRUE(std::regex_match(deb.filename().string(), std::regex(R"(quarvel_[0-9.]+_[a-z0-9]+\.deb)")))
        << deb.filename();

    // Dependencies come from the shared libraries the programs link.
    ProgramRun depends = runProgram({"/usr/bin/dpkg-deb", "-f", deb.string(), "Depends"}, {});
    ASSERT_EQ(depends.status, 0) << depends.output;
    for (const char* library : {"libc6", "libstdc++6", "libfltk1.3", "libx11-6", "libpng16-16", "zlib1g"})
        EXPECT_NE(depends.output.find(library), std::string::npos) << library << " missing in: " << depends.output;

    const fs::path root = testDir() + "unpacked";
    ProgramRun unpack = runProgram({"/usr/bin/dpkg-deb", "-x", deb.string(), root.string()}, {});
    ASSERT_EQ(unpack.status, 0) << unpack.output;
    const fs::path opt = root / "opt/quarvel";
    expectInstalledTree(opt);
    EXPECT_EQ(readFile(opt / "quarvel.reg"), registryText("/opt/quarvel"));
    for (const char* program : programs) {
        const fs::path link = root / "usr/bin" / program;
        ASSERT_TRUE(fs::is_symlink(link)) << link;
        EXPECT_EQ(fs::read_symlink(link), fs::path("/opt/quarvel/bin") / program);
        const std::string page = std::string(program) + ".1.gz";
        const fs::path manLink = root / "usr/share/man/man1" / page;
        ASSERT_TRUE(fs::is_symlink(manLink)) << manLink;
        EXPECT_EQ(fs::read_symlink(manLink), fs::path("/opt/quarvel/share/man/man1") / page);
    }

    // Unpacked elsewhere than /opt, the programs are told where their tree is.
    const std::string registry = testDir() + "unpacked.reg";
    writeFile(registry, registryText(opt.string()));
    SessionRun session = runSession(opt / "bin", {"QM_REGISTRY_FILE=" + registry});
    ASSERT_TRUE(session.serverStarted) << "the packaged qmrefserver did not announce its port";
    EXPECT_EQ(session.client.status, 0) << session.client.output << session.client.errors;
    EXPECT_GT(framesReported(session.client.output), 0) << session.client.output << session.client.errors;
}

} // namespace
