#pragma once

// GoogleTest and the standard headers that nearly every test source includes, parsed
// once per build into a precompiled header that every suite reuses. Loading a
// precompiled header costs time in proportion to its size, so it holds only what
// almost every suite needs; and only headers from outside the project, so that
// changing one of ours rebuilds no more than before.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
