// Feeds arbitrary instruction runs to the vertex-shader decoder, the graph
// builder, the simplifier and the expression-tree code generator (code is
// generated, never run): they must refuse or generate, never read or write
// out of bounds, crash or leak. The first byte picks the version and whether
// the rest is taken as raw tokens or as instructions assembled from bytes
// (arithmetic and flow control). The same stream is then compiled whole, as
// a shader variant, through the compile unit and the program.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "layer/vscodegen/jit_program.h"
#include "tools/layer_host/fake_host.h"

namespace {

class AllLive : public JitInstruction {
public:
    ULONG IsLive(ULONG offset) override { return offset >= 0x80 ? 1 : offset & 0x40; }
    bool InLoop() override { return true; }
};

const uint32_t kOpcodes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                             21, 22, 23, 24, 32, 33, 34, 35, 36, 37, 46, 78, 79, 94, 101, 102, 103, 104, 107, 200};
const uint32_t kTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 19, 15, 11, 13};

uint32_t Reg(uint32_t type, uint32_t n) { return 0x80000000u | ((type & 7) << 28) | (((type >> 3) & 3) << 11) | (n & 0x7FF); }

// A flow-control instruction from six bytes.
void AssembleFlow(const uint8_t* b, std::vector<uint32_t>* out) {
    const uint32_t kind = b[1] % 16, n = b[2] % 5;
    const uint32_t src = Reg(kTypes[b[3] % 3], b[4] % 20) | (uint32_t(b[5]) << 16) | (b[3] & 0x40 ? 1u << 24 : 0u);
    const uint32_t cmp = uint32_t(b[5] % 8) << 16;
    switch (kind) {
    case 0: out->insert(out->end(), {0x01000026u, Reg(7, n)}); break;                        // rep i#
    case 1: out->push_back(39); break;                                                        // endrep
    case 2: out->insert(out->end(), {0x0200001Bu, Reg(15, 0), Reg(7, n)}); break;            // loop aL, i#
    case 3: out->push_back(29); break;                                                        // endloop
    case 4: out->insert(out->end(), {0x01000028u, Reg(14, n)}); break;                        // if b#
    case 5: out->insert(out->end(), {0x01000028u, Reg(19, 0) | (uint32_t(b[5]) << 16)}); break;  // if p0
    case 6: out->insert(out->end(), {0x02000029u | cmp, src, Reg(2, b[4] % 8)}); break;    // ifc
    case 7: out->push_back(42); break;                                                        // else
    case 8: out->push_back(43); break;                                                        // endif
    case 9: out->push_back(44); break;                                                        // break
    case 10: out->insert(out->end(), {0x0200002Du | cmp, src, Reg(1, b[4] % 4)}); break;   // breakc
    case 11: out->insert(out->end(), {0x01000060u, Reg(19, 0)}); break;                      // breakp
    case 12: out->insert(out->end(), {0x01000019u, Reg(18, n) | (b[3] & 0x80 ? 0x2000u : 0u)}); break;  // call
    case 13: out->insert(out->end(), {0x0200001Au, Reg(18, n), Reg(14, n)}); break;          // callnz
    case 14: out->insert(out->end(), {0x0100001Eu, Reg(18, n)}); break;                      // label
    default: out->push_back(28); break;                                                       // ret
    }
}

// One instruction from six bytes.
void Assemble(const uint8_t* b, uint32_t version, std::vector<uint32_t>* out) {
    if (version >= 0xFFFE0200 && b[0] >= 224) return AssembleFlow(b, out);
    const uint32_t op = kOpcodes[b[0] % (sizeof(kOpcodes) / sizeof(kOpcodes[0]))];
    const bool v2 = version >= 0xFFFE0200;
    const uint32_t sources = op == 4 || op == 18 || op == 34 ? 3 : op == 1 || op == 6 || op == 7 || op == 35 ? 1 : 2;
    std::vector<uint32_t> t;
    t.push_back(Reg(kTypes[b[1] % 9], b[2] % 40) | (uint32_t(b[1] >> 4) << 16) | ((b[3] & 1) << 20));
    for (uint32_t s = 0; s < sources; ++s) {
        const uint8_t x = b[3 + s];
        uint32_t src = Reg(kTypes[x % 12], x % 7 == 0 ? 0x7FF : (x * 37u) % 300) | (uint32_t(b[4] ^ x) << 16) |
                       (uint32_t(x >> 6 == 3 ? 0xB : x >> 6 == 2 ? 1 : 0) << 24);
        const bool rel = (x & 0x30) == 0x30;
        if (rel) src |= 0x2000;
        t.push_back(src);
        if (rel && v2) t.push_back(Reg(x & 8 ? 15 : 3, (x >> 2) & 1) | (uint32_t(x & 3) << 16));
    }
    out->push_back(op | (v2 ? uint32_t(t.size()) << 24 : 0) | (op == 94 ? uint32_t(b[5] & 7) << 16 : 0));
    out->insert(out->end(), t.begin(), t.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The host is set up once (a reset frees every block it handed out,
    // the constant file below too); each input frees what it allocates.
    static const bool host = [] {
        fake::Reset();
        return true;
    }();
    (void)host;
    JitInitialize();
    static const uint32_t kVersions[] = {0xFFFE0101, 0xFFFE0200, 0xFFFE0300, 0xFFFE0100};
    const uint32_t version = kVersions[data[0] & 3];
    JitSetHeuristics(data[0] & 0x40 ? 0 : 0xFFFFFFFF);
    JitSetTreeSwitches(data[0] & 0x20 ? 0 : 1, 1);
    std::vector<uint32_t> tokens;
    if (data[0] & 0x80) {
        for (size_t i = 1; i + 4 <= size; i += 4) {
            uint32_t t;
            std::memcpy(&t, data + i, 4);
            tokens.push_back(t);
        }
    } else {
        for (size_t i = 1; i + 6 <= size; i += 6) Assemble(data + i, version, &tokens);
        tokens.push_back(0x0000FFFF);
    }
    // One constant file for every input (it is the size of the whole
    // constant space), cleared to what a new one holds.
    static JitConstantFile file = {};
    if (!file.raw && !JitCreateConstantFile(&file, kJitFloatConstants, kJitIntConstants, kJitBoolConstants)) return 0;
    JitClearConstantFile(&file);
    JitRoutineInfo info = {};
    JitRunParams* params = static_cast<JitRunParams*>(JitAlloc(sizeof(JitRunParams)));
    JitCodeBuffer* code = JitCodeBuffer::Create();
    JitCompileUnit unit;
    unit.version = version;
    unit.variant = data[0] % 3;
    unit.constants = &file;
    unit.info = &info;
    unit.params = params;
    unit.code = code;
    JitDecodedArray records;
    AllLive block;
    JitExprGraph graph = {};
    const uint32_t* begin = tokens.data();
    if (code && params && JitDecodeRun(&unit, begin, begin + tokens.size(), &records) == 0) {
        JitComputeLiveness(&unit, &records, data[0] & 0x10);
        if (JitExprGraphInit(&graph, &unit, &block) == 0 && JitExprGraphBuild(&graph, &records) == 0) {
            if (JitTreeGenerator* tree = JitTreeGenerator::Create(&unit, &file, code)) {
                tree->EmitPrologue();
                if (JitGenerateGraph(tree, &graph) == 0) tree->EmitEpilogue();
                JitFinishCode(code);
                JitTreeGenerator::Destroy(tree);
            }
        }
    }
    JitExprGraphDestroy(&graph);
    JitDecodedFree(&records);
    // The whole stream as a shader variant.
    if (params) {
        std::vector<uint32_t> stream = {version};
        stream.insert(stream.end(), tokens.begin(), tokens.end());
        if (!(data[0] & 0x80) || stream.back() != 0x0000FFFF) stream.push_back(0x0000FFFF);
        JitShader shader = {};
        shader.constants = &file;
        shader.info = &info;
        shader.params = params;
        if (JitCollectDefinitions(&shader, stream.data(), ULONG(stream.size()))) {
            JitCompileUnit whole;
            if (JitCompileUnitInit(&whole, &shader, stream.data(), ULONG(4 * stream.size()), data[0] % 3) == 0)
                JitCompile(&whole);
            JitCompileUnitRelease(&whole);
        }
        JitFree(shader.output_map);
    }
    if (code) JitCodeBuffer::Destroy(code);
    JitFree(params);
    return 0;
}
