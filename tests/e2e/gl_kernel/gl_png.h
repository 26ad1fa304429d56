// A frame of a failed GL end-to-end case as PNG (through libpng), for a
// look at it: rows of 8-bit red, green and blue.
#pragma once
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace nivra_test {

inline void WriteRgbPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    if (png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr))
        std::fprintf(stderr, "the frame is in %s\n", path.c_str());
}

}  // namespace nivra_test
