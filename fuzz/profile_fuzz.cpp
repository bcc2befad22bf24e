// The profile file and its line transformer: any file content is read, split into settings and
// written back without a crash, and what is written reads again.
#include "qmProcess.h"
#include "qmProfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {
const std::string& path() {
    // Memory-backed when the machine has it: the target is otherwise bound by file-system calls.
    static const std::string dir = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    static const std::string p = dir + "/quarvel-fuzz-profile-" + std::to_string(qmProcessId());
    return p;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the transformer: none, or a host section.
    const bool sectioned = data[0] & 1;
    FILE* f = std::fopen(path().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    qmLineTransformer transformer;
    if (sectioned) {
        transformer = qmLineTransformer("<*>", " ", "fuzzhost");
        transformer.settings()["QM_GL_THREADS"] = "";
    }
    qmProfile profile(transformer);
    if (profile.read(path())) {
        for (const auto& [name, value] : profile.settings()) (void)qmSplitProfileLine(name + " " + value);
        profile.set("QM_GL_THREADS", "IN_ZLIB");
        (void)profile.write();
        qmProfile again(transformer);
        (void)again.read(path());
    }
    std::remove(path().c_str());
    return 0;
}
