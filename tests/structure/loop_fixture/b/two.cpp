#include "b/two.h"
#include "c/three.h"
