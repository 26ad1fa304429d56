#pragma once
#include "tests/support/fixture.h"
