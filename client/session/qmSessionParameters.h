// The stream settings a client changes on a session, each one set or not: kept by the
// session-manager connection while a session is being created, by the session while its
// connections come up, and sent in one fixed order.
#pragma once
#include "qmErrorCode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct qmSessionParameters {
    // A codec's name, or no codec (raw pixels). The "{}" lets a change name only its own field
    // ({.spoiling = 1}) without a g++ warning.
    std::optional<std::optional<std::string>> compressor{};
    std::optional<uint32_t> spoiling{};
    std::optional<bool> zlib{};
    std::optional<std::vector<uint32_t>> screens{};
    std::optional<bool> moderated{};
    std::optional<uint32_t> latency{};

    bool empty() const {
        return !compressor && !spoiling && !zlib && !screens && !moderated && !latency;
    }

    // The fields set in `later` replace these.
    void merge(const qmSessionParameters& later);

    // Moves the set fields out; the screen list and the latency stay behind unless asked for.
    qmSessionParameters take(bool withScreensAndLatency);

    // Hands each set field to the sender, in the order the event connection carries them:
    // compressor, spoiling, zlib, screens, moderated input, latency. Every field is sent even
    // after a failure; the result is the first failure, NoError when none failed.
    template <class Sender> qmErrorCode sendTo(Sender& sender) const {
        qmErrorCode first = NoError;
        auto keep = [&first](qmErrorCode rc) {
            if (first == NoError) first = rc;
        };
        if (compressor) keep(sender.sendCompressor(*compressor ? (*compressor)->c_str() : nullptr));
        if (spoiling) keep(sender.sendSpoiling(*spoiling));
        if (zlib) keep(sender.sendZlib(*zlib));
        if (screens) keep(sender.sendScreens(*screens));
        if (moderated) keep(sender.sendModeratedInput(*moderated));
        if (latency) keep(sender.sendLatency(*latency));
        return first;
    }
};
