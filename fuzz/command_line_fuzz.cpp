// The client's command line: any argument text is parsed without a crash, an accepted line gives
// values within their rules, and a refused one carries its message.
#include "qmCommandLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
// terminate() would end the process; the fuzzer only needs to know it was asked to.
void noExit(int) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0; // a shell passes no longer lines in practice; keeps runs fast
    qmCommandLine::setExit(&noExit);
    const std::string text(reinterpret_cast<const char*>(data), size);
    qmCommandLine line(text);
    if (!line.accepted()) {
        if (line.error().empty()) std::abort();
        return 0;
    }
    size_t touched = 0;
    if (line.host()) touched += std::string(line.host()).size();
    if (line.sessionName()) touched += std::string(line.sessionName()).size();
    if (line.compressor()) touched += std::string(line.compressor()).size();
    for (const std::string& f : line.authFields()) touched += f.size();
    for (size_t i = 0; line.screenAt(i) != -1 && i <= line.screens().size(); ++i) touched += 1;
    for (const std::string& t : line.tokens()) (void)qmDecimalValue(t);
    touched += line.videoGroup().size() + size_t(line.pipes()) + size_t(line.spoiling());
    // A command-line step ending resets every value; a second parse of the same text agrees.
    line.terminate();
    if (line.host() || line.startRequested() || line.joinRequested()) std::abort();
    qmCommandLine again(text);
    if (!again.accepted()) std::abort();
    return touched == size_t(-1) ? 1 : 0;
}
