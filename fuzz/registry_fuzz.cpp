// The registry file: any content is parsed for a string and a number value without a crash,
// and what is handed out always fits its buffer.
#include "qmProcess.h"
#include "qmRegistry.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
const std::string& path() {
    static const std::string p = [] {
        std::string file = "/tmp/quarvel-fuzz-registry-" + std::to_string(qmProcessId());
        setenv("QM_REGISTRY_FILE", file.c_str(), 1); // NOLINT(concurrency-mt-unsafe): one thread
        return file;
    }();
    return p;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // A small buffer, cleared first as the callers do (a number value found under the name
    // leaves it untouched): a long string must be cut to it and still end in a zero.
    char text[16];
    std::memset(text, 0, sizeof text);
    int number = 0;
    if (qmRegistryReadValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennix\\QUARVEL", "Installation Directory",
                            qmRegString, nullptr, text, sizeof text) &&
        text[sizeof text - 1] != 0)
        std::abort();
    (void)qmRegistryReadValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennix\\QUARVEL", "Some Number", qmRegDword, &number,
                              nullptr, 0);
    std::remove(path().c_str());
    return 0;
}
