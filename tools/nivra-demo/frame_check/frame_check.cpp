// Reads back a frame the demonstration wrote, through libpng as it was
// written, and checks it against what the demonstration reported:
//
//   nivra-demo-frame-check FILE WIDTH HEIGHT CLEAR CHANGED DREW [X,Y,COLOUR,TOL ...]
//
// The image must decode to WIDTH x HEIGHT, CHANGED of its pixels must differ
// from the clear colour CLEAR (0xRRGGBB), and when DREW is 1 (the frame's
// triangles were drawn with a colour channel enabled) its pixels must not
// all be one colour. Each X,Y,COLOUR,TOL names a pixel whose red, green and
// blue must each lie within TOL of COLOUR's (0xRRGGBB). Exit status 0 when
// they hold.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

bool Number(const char* s, unsigned long* out) {
    char* end = nullptr;
    *out = std::strtoul(s, &end, 0);
    return end && end != s && *end == '\0';
}

// A pixel to compare: X,Y,COLOUR,TOL.
struct Probe {
    unsigned long x = 0, y = 0, colour = 0, tolerance = 0;
};
bool ParseProbe(const char* s, Probe* p) {
    std::string fields[4];
    size_t n = 0;
    for (const char* c = s; *c; ++c) {
        if (*c == ',') {
            if (++n == 4) return false;
        } else {
            fields[n] += *c;
        }
    }
    return n == 3 && Number(fields[0].c_str(), &p->x) && Number(fields[1].c_str(), &p->y) &&
           Number(fields[2].c_str(), &p->colour) && Number(fields[3].c_str(), &p->tolerance) && p->colour <= 0xFFFFFF;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long width = 0, height = 0, clear = 0, changed = 0, drew = 0;
    std::vector<Probe> probes(argc > 7 ? argc - 7 : 0);
    bool args = argc >= 7 && Number(argv[2], &width) && Number(argv[3], &height) && Number(argv[4], &clear) &&
                Number(argv[5], &changed) && Number(argv[6], &drew);
    for (size_t i = 0; args && i < probes.size(); ++i) args = ParseProbe(argv[7 + i], &probes[i]);
    if (!args) {
        std::fprintf(stderr, "usage: nivra-demo-frame-check FILE WIDTH HEIGHT CLEAR CHANGED DREW [X,Y,COLOUR,TOL ...]\n");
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
    for (const Probe& p : probes) {
        if (p.x >= width || p.y >= height) {
            std::printf("%s: pixel %lu,%lu lies outside the image\n", file, p.x, p.y);
            ok = false;
            continue;
        }
        const uint8_t* px = rgb.data() + (p.y * width + p.x) * 3;
        const uint32_t got = uint32_t{px[0]} << 16 | uint32_t{px[1]} << 8 | px[2];
        bool near = true;
        for (int shift = 0; shift < 24; shift += 8) {
            const long a = long(got >> shift & 0xFF), b = long(p.colour >> shift & 0xFF);
            near &= a - b <= long(p.tolerance) && b - a <= long(p.tolerance);
        }
        std::printf("%s: pixel %lu,%lu is 0x%06X, %s 0x%06lX within %lu\n", file, p.x, p.y, got,
                    near ? "as" : "NOT as", p.colour, p.tolerance);
        ok &= near;
    }
    return ok ? 0 : 1;
}
