#include "OpenGLCore/core/gl_pipeline.h"

// The defaults of a new context until the enable, lighting, fog, polygon
// and texture groups are read here: no lighting, no fog coordinate, both
// polygon modes GL_FILL, no texture unit enabled, depth range [0, 1].
GlPipelineReads __glPipelineReads(const GlContext*) {
    GlPipelineReads r{};
    r.both_fill = 1;
    r.depth_far = 1.0f;
    return r;
}
