// Reads back a frame the demonstration wrote, through libpng as it was
// written, and checks it against what the demonstration reported:
//
//   nivra-demo-frame-check FILE WIDTH HEIGHT CLEAR CHANGED DREW
//
// The image must decode to WIDTH x HEIGHT, CHANGED of its pixels must differ
// from the clear colour CLEAR (0xRRGGBB), and when DREW is 1 (the frame's
// triangles were drawn with a colour channel enabled) its pixels must not
// all be one colour. Exit status 0 when they hold.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

bool Number(const char* s, unsigned long* out) {
    char* end = nullptr;
    *out = std::strtoul(s, &end, 0);
    return end && end != s && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long width = 0, height = 0, clear = 0, changed = 0, drew = 0;
    if (argc != 7 || !Number(argv[2], &width) || !Number(argv[3], &height) || !Number(argv[4], &clear) ||
        !Number(argv[5], &changed) || !Number(argv[6], &drew)) {
        std::fprintf(stderr, "usage: nivra-demo-frame-check FILE WIDTH HEIGHT CLEAR CHANGED DREW\n");
        return 2;
    }
    const char* file = argv[1];
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file)) {
        std::printf("%s: does not decode: %s\n", file, image.message);
        return 1;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        std::printf("%s: does not decode: %s\n", file, image.message);
        png_image_free(&image);
        return 1;
    }
    bool ok = true;
    if (image.width != width || image.height != height) {
        std::printf("%s: %ux%u, not the frame's %lux%lu\n", file, image.width, image.height, width, height);
        return 1;
    }
    std::set<uint32_t> colours;
    unsigned long differ = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        const uint32_t c = uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2];
        colours.insert(c);
        differ += c != clear;
    }
    std::printf("%s: %ux%u, %zu colour(s), %lu pixel(s) differ from the clear colour 0x%06lX\n", file, image.width,
                image.height, colours.size(), differ, clear);
    if (differ != changed) {
        std::printf("%s: %lu pixel(s) differ from the clear colour, the frame had %lu\n", file, differ, changed);
        ok = false;
    }
    if (drew && colours.size() < 2) {
        std::printf("%s: the frame drew triangles but the image is all one colour\n", file);
        ok = false;
    }
    return ok ? 0 : 1;
}
