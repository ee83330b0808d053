// Decoding PNG files with libpng, for the tests that check the address map's pictures pixel by
// pixel. Include only from test programs that link PNG::PNG.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quillmere::testing {

struct DecodedPng {
    bool ok = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned channels = 0;             // 1 grey, 3 RGB
    std::vector<std::uint8_t> pixels;  // rows from the top
};

// The picture in `bytes`, 8-bit grey or RGB as stored (no conversion asked of libpng); ok false
// when libpng cannot read it.
inline DecodedPng decodePng(const std::string& bytes) {
    DecodedPng result;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        return result;
    }
    const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    image.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    result.width = image.width;
    result.height = image.height;
    result.channels = colour ? 3 : 1;
    result.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace quillmere::testing
