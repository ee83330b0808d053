#include "core/map/PngFile.h"

#include <png.h>

#include <csetjmp>
#include <new>

#include "core/output/OutputFile.h"

namespace quillmere {
namespace {

// What the callbacks share with encodePng. libpng is C: nothing may unwind through it, so a
// failed append is noted here and turned into libpng's own error jump.
struct WriteState {
    std::string* bytes;
    bool outOfMemory;
};

void appendBytes(png_structp png, png_bytep data, std::size_t length) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    try {
        state->bytes->append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
        state->outOfMemory = true;
        png_error(png, "out of memory");
    }
}

void flushNothing(png_structp /*png*/) {}

// libpng's default handlers print to stderr; the caller reports by the result instead.
void jumpOnError(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }
void ignoreWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// Only trivially destructible locals live between setjmp and the jumps back to it.
// A stop request of `control` is looked for every 64 rows; the encoding then gives up.
bool encodeInto(const MapImage& image, WriteState& state, const RunControl* control) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnError, ignoreWarning);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &state, appendBytes, flushNothing);
    png_set_IHDR(png, info, image.width, image.height, 8,
                 image.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    const std::size_t stride = std::size_t{image.width} * image.channels;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        if (y % 64 == 0 && stopRequested(control)) {
            png_destroy_write_struct(&png, &info);
            return false;
        }
        png_write_row(png, image.pixels.data() + y * stride);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::optional<std::string> encodePng(const MapImage& image, const RunControl* control) {
    if (image.width == 0 || image.height == 0 || (image.channels != 1 && image.channels != 3) ||
        image.pixels.size() != std::size_t{image.width} * image.height * image.channels) {
        return std::nullopt;
    }
    std::string bytes;
    WriteState state{&bytes, false};
    const bool encoded = encodeInto(image, state, control);
    if (state.outOfMemory) {
        throw std::bad_alloc();
    }
    if (!encoded) {
        return std::nullopt;
    }
    return bytes;
}

bool writeWholeFile(const char* path, const std::string& bytes, const RunControl* control,
                    int* error) {
    OutputFile file = OutputFile::open(path, OutputFile::Mode::Replace, randomTempSalt, control);
    if (file.isOpen() && file.write(bytes.data(), bytes.size()) && file.commit()) {
        return true;
    }
    if (error != nullptr) {
        *error = file.error();
    }
    return false;
}

}  // namespace quillmere
