// The packed state words of both program grammars: which GL state a
// parameter binding stands for, as item << 24 | property << 16 | index << 4
// | low nibble (a face, a texture-generation coordinate or a matrix
// modifier). A constant slot's key is the word and the row; the back end's
// upload of state constants reads the same words.
#pragma once
#include <cstdint>

enum PcStateItem : uint32_t {
    kPcStateMaterial = 1,   // property 1 ambient .. 5 shininess; low: 0 front, 1 back
    kPcStateLight = 2,      // index: light; property 1 ambient, 2 diffuse, 3 specular, 4 position,
                            // 5 attenuation, 6 spot direction, 7 half vector
    kPcStateLightModel = 3, // property 1 ambient, 2 scene colour; low: face
    kPcStateLightProd = 4,  // index: light; property 1 ambient, 2 diffuse, 3 specular; low: face
    kPcStateTexGen = 5,     // index: unit; property 1 eye plane, 2 object plane; low: 0 s, 1 t, 2 r, 3 q
    kPcStateFog = 6,        // property 1 colour, 2 parameters
    kPcStateClip = 7,       // index: clip plane
    kPcStatePoint = 8,      // property 1 size, 2 attenuation
    kPcStateTexEnv = 9,     // index: unit; property 1 colour
    kPcStateDepth = 10,     // property 1 range
    kPcStateMatrix = 16,    // property 1 modelview, 2 projection, 3 mvp, 4 texture, 5 palette,
                            // 6 program; index: the matrix; low: 0 none, 1 inverse, 2 transpose,
                            // 3 inverse transpose; the slot's row picks the row
    kPcStateEnv = 32,       // program.env; the row is the parameter index
    kPcStateLocal = 33,     // program.local; the row is the parameter index
};

constexpr uint32_t PcStateWord(uint32_t item, uint32_t property, uint32_t index, uint32_t low) {
    return item << 24 | property << 16 | (index & 0xFFF) << 4 | (low & 0xF);
}
