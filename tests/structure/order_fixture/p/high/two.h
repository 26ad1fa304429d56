#pragma once
#include "p/low/one.h"
