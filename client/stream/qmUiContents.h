// Window contents as the UI connection carries them: raw, run-length or zlib pixels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Decodes one window-contents entry into width x height pixels of bytesPerPixel bytes: encoding
// 0 raw, 1 run-length on 4-byte pixels, 2 a 4-byte little-endian length and zlib data of 4-byte
// pixels. False (out untouched) for data that do not fill the image exactly or would write past
// it; an unknown encoding leaves out zero-filled.
bool qmDecodeUiContents(uint32_t encoding, const uint8_t* data, size_t size, int32_t width,
                        int32_t height, int32_t bytesPerPixel, std::vector<uint8_t>& out);
