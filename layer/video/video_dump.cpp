#include "layer/video/video_dump.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "layer/core/layer_context.h"
#include "layer/core/subobjects.h"
#include "layer/video/video_codegen.h"
#include "layer/video/video_processor.h"
#include "platform/win32/win32.h"

namespace {

class Out {
public:
    Out(char* out, ULONG size) : out_(out), size_(size) {}
    void Put(char c) {
        if (size_ && n_ + 1 < size_) out_[n_++] = c;
    }
    void Put(const char* s) {
        while (s && *s) Put(*s++);
    }
    ULONG Finish() {
        if (size_) out_[n_] = 0;
        return n_;
    }

private:
    char* out_;
    ULONG size_;
    ULONG n_ = 0;
};

// Decimal digits of `v`, at least `width` of them.
std::string Digits(uint64_t v, int width) {
    std::string s;
    do {
        s.insert(s.begin(), static_cast<char>('0' + v % 10));
        v /= 10;
    } while (v);
    while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
    return s;
}

std::string Decimal(int64_t v, int width) {
    const bool negative = v < 0;
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return negative ? "-" + Digits(magnitude, width - 1) : Digits(magnitude, width);
}

std::string Hex(uint64_t v) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s(8, '0');
    for (int i = 7; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = kDigits[v & 15];
    return s;
}

std::string Fixed(double v) {
    if (!(std::fabs(v) < 2e9)) return "LARGE";
    const bool negative = v < 0;
    const double a = std::fabs(v);
    auto whole = static_cast<uint64_t>(a);
    auto fraction = static_cast<uint64_t>(std::llround((a - static_cast<double>(whole)) * 1e6));
    if (fraction >= 1000000) {
        ++whole;
        fraction -= 1000000;
    }
    std::string f = Digits(fraction, 6);  // leading zeros of the fraction kept
    while (f.size() > 1 && f.back() == '0') f.pop_back();
    return (negative ? "-" : "") + Digits(whole, 0) + "." + f;
}

struct DumpState {
    std::mutex mu;
    VdecDumpConfig config{};
    ULONG registers = 0, pictures = 0, descriptions = 0;
};
DumpState& Dumps() {
    static DumpState* s = new DumpState;
    return *s;
}

ULONG ModeOf(LayerContext* ctx) { return ctx && ctx->video ? ctx->video->decode_mode : 0; }
bool Mode14(ULONG mode) { return VdecIsMode14(mode); }
bool Wmv(ULONG mode) { return VdecIsWmv9(mode) || VdecIsVc1(mode); }
const char* Letter(ULONG type) { return type == kVdecDumpI ? "I" : type == kVdecDumpP ? "P" : "B"; }

// Writes `bytes` to a new file `name`; an open failure writes nothing.
void WriteFileNamed(const std::string& name, const void* data, ULONG length) {
    HANDLE f = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!f || f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    if (length) WriteFile(f, data, length, &written, nullptr);
    CloseHandle(f);
}

std::string Format(const char* format, std::initializer_list<VideoFormatArg> args) {
    char buffer[2 * kVdecDumpPathChars];
    VideoFormatText(buffer, sizeof buffer, format, args);
    return buffer;
}

// The register file's name, with the counter incremented; empty when the
// type is none of the three or dumps are off.
std::string RegisterName(ULONG mode, ULONG type) {
    DumpState& d = Dumps();
    std::lock_guard<std::mutex> lock(d.mu);
    if (!d.config.enabled || type > kVdecDumpB) return std::string();
    std::string format;
    if (Mode14(mode)) format = std::string("%s\\Register%02d_") + Letter(type) + ".txt";
    else if (Wmv(mode)) format = std::string("%s\\WMV9Reg%03d_") + Letter(type) + ".txt";
    else format = "%s\\Register%02d.txt";
    return Format(format.c_str(), {d.config.registers, d.registers++});
}

void WritePairs(const std::string& name, const ULONG* words, ULONG count) {
    if (name.empty() || !words) return;
    std::string text;
    char line[32];
    for (ULONG i = 0; i + 1 < count; i += 2) {
        VideoFormatText(line, sizeof line, "%08x %08x\n", {words[i] & 0xFFFF, words[i + 1]});
        text += line;
    }
    WriteFileNamed(name, text.data(), static_cast<ULONG>(text.size()));
}

}  // namespace

ULONG VideoFormatText(char* out, ULONG size, const char* format, std::initializer_list<VideoFormatArg> args) {
    Out o(out, size);
    const VideoFormatArg* arg = args.begin();
    auto next = [&]() -> const VideoFormatArg* { return arg != args.end() ? arg++ : nullptr; };
    for (const char* p = format; p && *p; ++p) {
        if (*p != '%') {
            o.Put(*p);
            continue;
        }
        if (!*++p) break;  // "%" at the end
        int width = 0;
        if (*p == '0')
            while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        if (!*p) break;
        switch (*p) {
        case 'd':
            if (const VideoFormatArg* a = next()) o.Put(Decimal(a->kind == VideoFormatArg::kDouble ? static_cast<int64_t>(a->d) : a->i, width).c_str());
            break;
        case 'x':
            if (const VideoFormatArg* a = next()) o.Put(Hex(static_cast<uint64_t>(a->i)).c_str());
            break;
        case 's':
            if (const VideoFormatArg* a = next()) o.Put(a->kind == VideoFormatArg::kString ? a->s : nullptr);
            break;
        case 'f':
            if (const VideoFormatArg* a = next()) o.Put(Fixed(a->kind == VideoFormatArg::kDouble ? a->d : static_cast<double>(a->i)).c_str());
            break;
        default:
            o.Put(*p);
            break;
        }
    }
    return o.Finish();
}

void VdecSetDumpConfig(const VdecDumpConfig* config) {
    DumpState& d = Dumps();
    std::lock_guard<std::mutex> lock(d.mu);
    d.config = config ? *config : VdecDumpConfig{};
    d.config.registers[kVdecDumpPathChars - 1] = 0;
    d.config.pictures[kVdecDumpPathChars - 1] = 0;
    d.config.descriptions[kVdecDumpPathChars - 1] = 0;
    d.registers = d.pictures = d.descriptions = 0;
}

ULONG VdecDumpPictureType(LayerContext* ctx) {
    const ULONG mode = ModeOf(ctx);
    VideoObject* v = ctx ? ctx->video : nullptr;
    if (!v || !v->processor || !v->processor->codegen) return 3;
    const VdecState* st = v->processor->codegen;
    if (Mode14(mode)) {
        static constexpr ULONG kOfSlice[3] = {kVdecDumpP, kVdecDumpB, kVdecDumpI};
        return st->slice_type < 3 ? kOfSlice[st->slice_type] : 3;
    }
    return st->pic.valid ? st->pic.coding_type : 3;
}

void VdecDumpRegisters(LayerContext* ctx, const ULONG* words, ULONG count) {
    const ULONG mode = ModeOf(ctx);
    const ULONG type = Mode14(mode) || Wmv(mode) ? VdecDumpPictureType(ctx) : kVdecDumpI;
    WritePairs(RegisterName(mode, type), words, count);
}

void VdecDumpRegisterList(LayerContext* ctx, const ULONG* pairs, ULONG count, ULONG type) {
    WritePairs(RegisterName(ModeOf(ctx), type), pairs, count);
}

void VdecDumpPicture(LayerContext* ctx, const void* data, ULONG length) {
    const ULONG mode = ModeOf(ctx);
    const ULONG type = VdecDumpPictureType(ctx);
    std::string name;
    {
        DumpState& d = Dumps();
        std::lock_guard<std::mutex> lock(d.mu);
        if (!d.config.enabled || !Mode14(mode) || type > kVdecDumpB) return;
        name = Format((std::string("%s\\%05d_") + Letter(type) + "_Picture.yuv").c_str(), {d.config.pictures, d.pictures});
        ++d.pictures;
    }
    if (data) WriteFileNamed(name, data, length);
}

void VdecDumpDescriptor(LayerContext* ctx, const void* data, ULONG length, LONG macroblock) {
    const ULONG mode = ModeOf(ctx);
    const ULONG type = VdecDumpPictureType(ctx);
    std::string name;
    {
        DumpState& d = Dumps();
        std::lock_guard<std::mutex> lock(d.mu);
        if (!d.config.enabled || !Mode14(mode) || type > kVdecDumpB) return;
        if (macroblock < 0) {
            ++d.descriptions;
            name = Format((std::string("%s\\Des%02d_") + Letter(type) + "_Picture_Des.txt").c_str(),
                          {d.config.descriptions, d.descriptions});
        } else {
            name = Format((std::string("%s\\Des%02d_") + Letter(type) + "_MB%02d.txt").c_str(),
                          {d.config.descriptions, d.descriptions, macroblock});
        }
    }
    if (data) WriteFileNamed(name, data, length);
}
