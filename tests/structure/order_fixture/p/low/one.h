#pragma once
#include "p/high/two.h"
