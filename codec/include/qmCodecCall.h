// Filling the tagged containers of a codec call, written once for every caller.
#pragma once
#include "qmCompressor.h"
#include "qmCompressorParams.h"

#include <cstdint>
#include <optional>

// Adds one image of a compress or expand call: its description, the address of its pixels or
// data, its row layout and, where given, the bytes readable at that address. The container
// keeps addresses only: the caller keeps everything alive for the call.
inline void qmAddImage(qmQueryContainer& params, const qmFieldInfo& info, const void* buffer,
                       const qmImageLayout& layout,
                       std::optional<uint64_t> dataSize = std::nullopt) {
    params.add(qmTagFieldInfo, &info);
    params.add(qmTagBuffer, buffer);
    params.add(qmTagLayout, &layout);
    if (dataSize) params.addSize(qmTagDataSize, *dataSize);
}

// Tells the codec a drawable was created, changed or destroyed (qmDrawableCreated, ...).
inline void qmSendDrawableMessage(qmCompressor& codec, uint32_t kind, const qmFieldInfo& info) {
    qmDrawableMessage message(kind);
    message.add(qmTagFieldInfo, &info);
    qmParamContainer params;
    params.add(qmTagMessage, &message);
    codec.receiveMessage(params);
}
