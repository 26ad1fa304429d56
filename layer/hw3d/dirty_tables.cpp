// The dirty-state tables of generations 3, 4 and 5: for each id its group
// and handler in the four tables. Ids not listed carry the shared empty
// handler in group 0.
#include <initializer_list>

#include "layer/hw3d/dirty_ids.h"
#include "layer/hw3d/g4_handlers.h"

namespace {

// The three tables of generations 4 and 5 side by side.
constexpr ULONG kG45Tables = 3;
// One id across three tables. The same column index selects the group, the handler and, in Build,
// the destination table. Id 5 shows why the columns are separate: kind 5 puts it in group 1 with
// the vertex-format handler, while the other two keep group 0 and a fill-mode handler.
struct Row {
    // Used directly as an array index with no bounds check, so it must stay within the id range of
    // DirtyStateTable. Each id has one row; a second row for the same id would silently replace
    // the first.
    ULONG id;
    // The group may differ between tables for the same id: 146 is in group 2 on kind 5 and in
    // group 0 on the other two.
    UCHAR group[kG45Tables];
    // kHNone in a column leaves that table with the empty handler for the id, though the group of
    // the row is still stored. Id 174 on kind 5 is such a case.
    Hw3DHandler handler[kG45Tables];
};

// id, groups (gen 4 / kind 5 / gen 5), handlers (gen 4 / kind 5 / gen 5).
constexpr Row kRows[] = {
    {2, {0, 0, 0}, {kHG4RenderTarget, kHG4RenderTarget, kHG5RenderTarget}},
    {3, {0, 0, 0}, {kHG4DepthEnable, kHG4DepthEnable, kHG5DepthEnable}},
    {4, {0, 0, 0}, {kHG4DepthEnable, kHG4DepthEnable, kHG5DepthEnable}},
    {5, {0, 1, 0}, {kHG4FillMode, kHG4VertexFormat, kHG5FillMode}},
    {6, {1, 1, 1}, {kHG4VertexFormat, kHG4VertexFormat, kHG5VertexFormat}},
    {7, {0, 0, 0}, {kHG4LinePattern, kHG4LinePattern, kHNoOp}},
    {8, {0, 0, 0}, {kHG4DepthEnable, kHG4DepthEnable, kHG5DepthEnable}},
    {9, {1, 1, 1}, {kHG4AlphaTestEnable, kHG4AlphaTestEnable, kHNoOp}},
    {11, {0, 0, 0}, {kHG4Blend, kHG4Blend, kHG5Blend}},
    {12, {0, 0, 0}, {kHG4Blend, kHG4Blend, kHG5Blend}},
    {13, {0, 0, 0}, {kHG4CullMode, kHG4CullMode, kHG5CullMode}},
    {14, {0, 0, 0}, {kHG4DepthFunc, kHG4DepthFunc, kHG5DepthFunc}},
    {15, {0, 0, 0}, {kHG4AlphaTest, kHG4AlphaTest, kHG5AlphaTest}},
    {16, {0, 0, 0}, {kHG4AlphaTest, kHG4AlphaTest, kHG5AlphaTest}},
    {17, {1, 1, 0}, {kHG4Dither, kHG4Dither, kHNoOp}},
    {18, {0, 0, 0}, {kHG4Blend, kHG4Blend, kHG5Blend}},
    {19, {0, 0, 0}, {kHG4FogEnable, kHG4FogEnable, kHNoOp}},
    {20, {0, 0, 0}, {kHG4SpecularEnable, kHG4SpecularEnable, kHNoOp}},
    {21, {0, 0, 0}, {kHG4FogColor, kHG4FogColor, kHNoOp}},
    {22, {0, 0, 0}, {kHG4FogTableMode, kHG4FogTableMode, kHNoOp}},
    {23, {0, 0, 0}, {kHG4FogRange, kHK5FogRange, kHNoOp}},
    {24, {0, 0, 0}, {kHG4FogRange, kHK5FogRange, kHNoOp}},
    {25, {0, 0, 0}, {kHG4FogDensity, kHK5FogDensity, kHNoOp}},
    {26, {0, 0, 0}, {kHG4ControlFlag0, kHG4ControlFlag0, kHNoOp}},
    {27, {0, 0, 0}, {kHG4EdgeAntialias, kHG4EdgeAntialias, kHNoOp}},
    {28, {3, 3, 3}, {kHG4TextureFlags, kHG4TextureFlags, kHNoOp}},
    {29, {2, 2, 2}, {kHG4DepthBias, kHG4DepthBias, kHNoOp}},
    {30, {2, 2, 2}, {kHG4DepthBias, kHG4DepthBias, kHNoOp}},
    {31, {0, 0, 0}, {kHNone, kHK5Id31, kHNone}},
    {32, {1, 1, 1}, {kHG4Stencil, kHG4Stencil, kHG5Stencil}},
    {33, {1, 1, 1}, {kHG4Stencil, kHG4Stencil, kHG5Stencil}},
    {34, {1, 1, 1}, {kHG4Stencil, kHG4Stencil, kHG5Stencil}},
    {35, {1, 1, 1}, {kHG4Stencil, kHG4Stencil, kHG5Stencil}},
    {36, {1, 1, 1}, {kHG4Stencil, kHG4Stencil, kHG5Stencil}},
    {37, {1, 1, 1}, {kHG4Stencil, kHG4Stencil, kHG5Stencil}},
    {38, {1, 1, 1}, {kHG4Stencil, kHG4Stencil, kHG5Stencil}},
    {39, {1, 1, 1}, {kHG4Stencil, kHG4Stencil, kHG5Stencil}},
    {40, {1, 1, 1}, {kHG4Stencil, kHG4Stencil, kHG5Stencil}},
    {41, {0, 0, 0}, {kHG4ColorKey, kHG4ColorKey, kHNoOp}},
    {42, {3, 3, 3}, {kHG4Wrap, kHG4Wrap, kHNoOp}},
    {43, {0, 0, 0}, {kHNone, kHK5Clipping, kHNone}},
    {44, {0, 3, 0}, {kHNone, kHK5Lighting, kHNone}},
    {45, {0, 0, 0}, {kHNone, kHK5Ambient, kHNone}},
    {46, {0, 1, 0}, {kHNone, kHK5FogVertexMode, kHNone}},
    {47, {0, 3, 0}, {kHNone, kHK5Lighting, kHNone}},
    {48, {0, 0, 0}, {kHNone, kHK5LocalViewer, kHNone}},
    {49, {0, 3, 0}, {kHNone, kHK5Lighting, kHNone}},
    {51, {0, 3, 0}, {kHNone, kHK5Lighting, kHNone}},
    {52, {0, 3, 0}, {kHNone, kHK5Lighting, kHNone}},
    {53, {0, 3, 0}, {kHNone, kHK5Lighting, kHNone}},
    {54, {0, 3, 0}, {kHNone, kHK5Lighting, kHNone}},
    {55, {0, 0, 0}, {kHNone, kHK5Id55, kHNone}},
    {56, {0, 0, 0}, {kHNone, kHK5Id56, kHNone}},
    {57, {0, 0, 0}, {kHNone, kHK5ClipPlaneEnable, kHNone}},
    {58, {0, 0, 0}, {kHNone, kHK5ClipPlanes, kHNone}},
    {59, {3, 3, 3}, {kHG4PointSize, kHG4PointSize, kHNoOp}},
    {60, {3, 3, 3}, {kHG4PointSize, kHG4PointSize, kHNoOp}},
    {61, {3, 3, 3}, {kHG4PointSize, kHG4PointSize, kHNoOp}},
    {62, {0, 0, 0}, {kHG4PointSprite, kHG4PointSprite, kHNoOp}},
    {63, {0, 1, 0}, {kHNone, kHK5PointScaleEnable, kHNone}},
    {64, {0, 0, 0}, {kHNone, kHK5PointScale, kHNone}},
    {65, {0, 0, 0}, {kHNone, kHK5PointScale, kHNone}},
    {66, {0, 0, 0}, {kHNone, kHK5PointScale, kHNone}},
    {69, {2, 2, 2}, {kHG4ColorWrite, kHG4ColorWrite, kHG5ColorWrite}},
    {70, {0, 0, 0}, {kHNone, kHK5Id70, kHNone}},
    {71, {0, 0, 0}, {kHG4Blend, kHG4Blend, kHG5Blend}},
    {72, {3, 3, 3}, {kHG4Viewport, kHG4Viewport, kHNoOp}},
    {73, {3, 3, 3}, {kHG4Viewport, kHG4Viewport, kHNoOp}},
    {74, {2, 2, 2}, {kHG4DepthBias, kHG4DepthBias, kHNoOp}},
    {76, {1, 1, 1}, {kHG4Stencil, kHG4Stencil, kHG5Stencil}},
    {77, {1, 1, 1}, {kHG4Stencil, kHG4Stencil, kHG5Stencil}},
    {78, {1, 1, 1}, {kHG4Stencil, kHG4Stencil, kHG5Stencil}},
    {79, {1, 1, 1}, {kHG4Stencil, kHG4Stencil, kHG5Stencil}},
    {80, {1, 1, 1}, {kHG4Stencil, kHG4Stencil, kHG5Stencil}},
    {81, {0, 0, 0}, {kHG4Blend, kHG4Blend, kHG5Blend}},
    {82, {2, 2, 2}, {kHG4ColorWrite, kHG4ColorWrite, kHG5ColorWrite}},
    {83, {0, 0, 0}, {kHG4Blend, kHNone, kHG5Blend}},
    {84, {0, 0, 0}, {kHG4Blend, kHNone, kHG5Blend}},
    {85, {0, 0, 0}, {kHG4Blend, kHNone, kHG5Blend}},
    {86, {0, 0, 0}, {kHG4Blend, kHNone, kHG5Blend}},
    {87, {2, 2, 2}, {kHG4Texture, kHG4Texture, kHNoOp}},
    {88, {0, 0, 0}, {kHG4ColorOp, kHG4ColorOp, kHNoOp}},
    {89, {0, 0, 0}, {kHG4ColorArg1, kHG4ColorArg1, kHNoOp}},
    {90, {0, 0, 0}, {kHG4ColorArg2, kHG4ColorArg2, kHNoOp}},
    {91, {3, 3, 3}, {kHG4AlphaOp, kHG4AlphaOp, kHNoOp}},
    {92, {0, 0, 0}, {kHG4AlphaArg1, kHG4AlphaArg1, kHNoOp}},
    {93, {0, 0, 0}, {kHG4AlphaArg2, kHG4AlphaArg2, kHNoOp}},
    {94, {0, 0, 0}, {kHG4BumpEnvMat, kHG4BumpEnvMat, kHNoOp}},
    {95, {0, 0, 0}, {kHG4BumpEnvMat, kHG4BumpEnvMat, kHNoOp}},
    {96, {0, 0, 0}, {kHG4BumpEnvMat, kHG4BumpEnvMat, kHNoOp}},
    {97, {0, 0, 0}, {kHG4BumpEnvMat, kHG4BumpEnvMat, kHNoOp}},
    {98, {3, 3, 3}, {kHNoOpG4, kHK5TexCoordIndex, kHNoOp}},
    {99, {3, 3, 3}, {kHG4Address, kHG4Address, kHG5Address}},
    {100, {3, 3, 3}, {kHG4Address, kHG4Address, kHG5Address}},
    {101, {3, 3, 3}, {kHG4Address, kHG4Address, kHG5Address}},
    {102, {3, 3, 3}, {kHG4BorderColor, kHG4BorderColor, kHNoOp}},
    {103, {3, 3, 3}, {kHG4Filter, kHG4Filter, kHG5Filter}},
    {104, {3, 3, 3}, {kHG4Filter, kHG4Filter, kHG5Filter}},
    {105, {3, 3, 3}, {kHG4Filter, kHG4Filter, kHG5Filter}},
    {106, {3, 3, 3}, {kHG4LodBias, kHG4LodBias, kHG5LodBias}},
    {107, {3, 3, 3}, {kHG4LodBias, kHG4LodBias, kHG5LodBias}},
    {108, {3, 3, 3}, {kHG4Filter, kHG4Filter, kHG5Filter}},
    {109, {0, 0, 0}, {kHG4BumpEnvLum, kHG4BumpEnvLum, kHNoOp}},
    {110, {0, 0, 0}, {kHG4BumpEnvLum, kHG4BumpEnvLum, kHNoOp}},
    {111, {3, 3, 3}, {kHG4TexTransform, kHK5TexTransform, kHNoOp}},
    {112, {3, 3, 3}, {kHG4Address, kHG4Address, kHG5Address}},
    {113, {0, 0, 0}, {kHG4ColorArg0, kHG4ColorArg0, kHNoOp}},
    {114, {0, 0, 0}, {kHG4AlphaArg0, kHG4AlphaArg0, kHNoOp}},
    {117, {2, 2, 2}, {kHG4Texture, kHG4Texture, kHNoOp}},
    {129, {0, 0, 0}, {kHG4TexEnvRgbScale, kHNone, kHNoOp}},
    {130, {0, 0, 0}, {kHG4TexEnvAlphaScale, kHNone, kHNoOp}},
    {131, {0, 0, 0}, {kHG4TexEnvCombine, kHNone, kHNoOp}},
    {132, {0, 0, 0}, {kHG4TexEnvColor, kHNone, kHNoOp}},
    {138, {0, 0, 0}, {kHG4FogRange, kHK5FogRange, kHNoOp}},
    {139, {3, 3, 3}, {kHG4Viewport, kHG4Viewport, kHNoOp}},
    {140, {3, 3, 3}, {kHG4Viewport, kHG4Viewport, kHNoOp}},
    {141, {1, 1, 1}, {kHG4VertexStreams, kHNoOpK5, kHG5VertexStreams}},
    {142, {1, 1, 1}, {kHG4IndexBuffer, kHG4IndexBuffer, kHG5IndexBuffer}},
    {145, {0, 0, 0}, {kHNone, kHK5Id145, kHNone}},
    {146, {0, 2, 0}, {kHNone, kHK5Id146, kHNone}},
    {147, {0, 0, 0}, {kHNone, kHK5Id147, kHNone}},
    {148, {0, 0, 0}, {kHNone, kHK5Id148, kHNone}},
    {149, {0, 0, 0}, {kHNone, kHK5Id149, kHNone}},
    {150, {0, 0, 0}, {kHNone, kHK5Id150, kHNone}},
    {161, {2, 2, 2}, {kHG4VertexShader, kHK5VertexShader, kHNoOp}},
    {162, {1, 1, 1}, {kHG4VertexFormat, kHG4VertexFormat, kHG5VertexFormat}},
    {167, {1, 1, 0}, {kHG4VertexFormat, kHG4VertexFormat, kHNone}},
    {168, {1, 1, 0}, {kHG4VertexFormat, kHG4VertexFormat, kHNone}},
    {169, {1, 1, 0}, {kHG4VertexFormat, kHG4VertexFormat, kHNone}},
    {170, {0, 0, 0}, {kHG4CullMode, kHG4CullMode, kHG5CullMode}},
    {171, {0, 0, 0}, {kHG4ControlFlag1, kHG4ControlFlag1, kHNoOp}},
    {172, {0, 0, 0}, {kHG4StipplePattern, kHG4StipplePattern, kHNoOp}},
    {174, {2, 0, 2}, {kHG4DepthBias, kHNone, kHNoOp}},
    {175, {2, 0, 2}, {kHG4DepthBias, kHNone, kHNoOp}},
    {176, {2, 0, 2}, {kHG4DepthBias, kHNone, kHNoOp}},
    {181, {0, 0, 0}, {kHG4Blend, kHNone, kHG5Blend}},
    {236, {4, 4, 4}, {kHG4QueryState, kHG4QueryState, kHNoOp}},
    {238, {4, 4, 4}, {kHG4EngineFlush, kHG4EngineFlush, kHNoOp}},
};

// The generation-3 table: group and handler of each id it serves.
struct G3Row {
    // An initializer_list refers to its array and does not own it. The rows are brace-initialised
    // at namespace scope, so the arrays live as long as kG3Rows; a G3Row filled from a list local
    // to a function would be left dangling.
    std::initializer_list<ULONG> ids;
    UCHAR group;
    Hw3DHandler handler;
};
// No id appears in two rows, and a repeat would let the later row win. Ids 3, 20, 87, 103, 161,
// 162 and 232 are also marked by generation-3 handlers: 41 forwards to 87, 98 to 103, and 88 to
// 232. Dropping one of these from the rows would lose the work forwarded to it as well as its own.
const G3Row kG3Rows[] = {
    {{2, 192}, 0, kHG3RenderTargets},
    {{3, 4, 8}, 0, kHG3DepthTest},
    {{5}, 0, kHG3FillMode},
    {{6}, 3, kHG3ShadeMode},
    {{7}, 0, kHG3WordPair78},
    {{9}, 0, kHG3ModeBit800},
    {{11, 12, 18, 71}, 2, kHG3Blend},
    {{14}, 1, kHG3Reg15Field},
    {{15}, 0, kHG3Reg33Word},
    {{16}, 0, kHG3Reg33Field},
    {{17}, 1, kHG3AlphaBlend},
    {{19, 22, 23, 24, 25, 31}, 3, kHG3FogChange},
    {{20}, 0, kHG3DepthWrite},
    {{21}, 0, kHG3FogColour},
    {{26}, 0, kHG3ModeBit100},
    {{27}, 0, kHG3ModeBit8000},
    {{28, 50}, 0, kHG3TargetSwitch},
    {{29}, 0, kHG3DepthBias},
    {{30, 74, 175, 176}, 0, kHG3DepthFunction},
    {{32, 33, 34, 35, 36, 37, 38, 39, 40}, 0, kHG3Stencil},
    {{41}, 0, kHG3ForwardColorKey},
    {{42, 99, 100, 101}, 1, kHG3StageReg79},
    {{59}, 1, kHG3ForwardPointSize},
    {{62, 162}, 3, kHG3ShadingDecision},
    {{69}, 0, kHG3ColourWriteMask},
    {{72, 73, 139}, 0, kHG3ViewportWords},
    {{87}, 0, kHG3TextureSetup},
    {{88, 89, 90, 91, 92, 93, 113, 114}, 1, kHG3ForwardCombiner},
    {{94, 95, 96, 97}, 0, kHG3BumpMatrix},
    {{98}, 1, kHG3ForwardTexCoord},
    {{103, 104, 105}, 1, kHG3TexCoordIndex},
    {{106, 107}, 2, kHG3StageFilter},
    {{109, 110}, 1, kHG3MipBias},
    {{129, 130, 132, 232}, 4, kHG3TextureStages},
    {{138}, 0, kHG3MarkVertexInput},
    {{152, 154, 158}, 5, kHG3ShaderBinding},
    {{161}, 2, kHG3VertexInput},
    {{171}, 0, kHG3ModeBitExtra},
    {{172}, 0, kHG3SampleMask},
};

// Wraps the array in a struct because a function cannot return a bare array by value, which Build
// needs to do.
struct Tables {
    DirtyStateTable table[kHw3DTableKinds];
};

// Works in layers: first the empty handler everywhere, then the three columns of kRows, then the
// generation-3 rows. The last two write different tables, so their order does not matter, but both
// must follow the fill.
Tables Build() {
    Tables t = {};
    // Must run before the rows are applied, since it overwrites every entry of all four tables. It
    // leaves a callable routine in each entry, so an id without a row does not end up with the
    // null pointer of the zeroed struct.
    for (DirtyStateTable& table : t.table)
        for (DirtyStateEntry& e : table.entry) e = DirtyStateEntry{StateEmitNoOp, 0, kHNone};
    // Row {98, {3, 3, 3}, ...} becomes three entries at index 98, all in group 3: kHNoOpG4 in
    // table 0, kHK5TexCoordIndex in table 1 and kHNoOp in table 2.
    for (const Row& r : kRows) {
        // Here k is both the column and the Hw3DTableKind. It stops at 2, so table 3, the
        // generation-3 one, is untouched by this loop.
        for (ULONG k = 0; k < kG45Tables; ++k) {
            DirtyStateEntry& e = t.table[k].entry[r.id];
            e.group = r.group[k];
            // The number is stored beside the routine because it is the identity of the handler.
            // Both come from the same cell, so they cannot disagree.
            e.handler_id = r.handler[k];
            // The number is turned into a function pointer once, at build time, so users of the
            // table can call the entry directly without a lookup.
            e.handler = Hw3DHandlerRoutine(r.handler[k]);
        }
    }
    // These rows name one handler for several ids, the reverse of kRows. The row {11, 12, 18, 71}
    // gives four entries, each with group 2 and kHG3Blend.
    for (const G3Row& r : kG3Rows) {
        for (ULONG id : r.ids) {
            // Like the index in the first loop, this one is unchecked. The largest id in these
            // rows is 232.
            DirtyStateEntry& e = t.table[kHw3DTableG3].entry[id];
            e.group = r.group;
            e.handler_id = r.handler;
            e.handler = Hw3DHandlerRoutine(r.handler);
        }
    }
    return t;
}

// The tables are built on the first call and not at program start, so a caller running during
// static initialisation of another source file still gets a finished object. C++ guarantees that
// concurrent first calls build it once.
const Tables& TheTables() {
    // Const after construction, so readers need no lock. The storage is static, which keeps the
    // pointers handed out by Hw3DDirtyTable valid after the call returns.
    static const Tables t = Build();
    return t;
}

}  // namespace

// Returns a pointer into the shared tables, which the caller must neither free nor modify.
// Repeated calls with the same kind give the same address.
const DirtyStateTable* Hw3DDirtyTable(ULONG table_kind) {
    // The range test comes first, so a bad kind such as 4 gives null without building anything.
    // Callers that pass a computed kind must check for null.
    return table_kind < kHw3DTableKinds ? &TheTables().table[table_kind] : nullptr;
}
