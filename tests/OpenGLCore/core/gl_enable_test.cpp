#include "tests/OpenGLCore/core/gl_state_fixture.h"
