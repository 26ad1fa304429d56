#include "tests/OpenGLCore/pixel/pixel_fixture.h"
