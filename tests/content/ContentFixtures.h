// Reading the answer fixtures of tests/data/content.
#pragma once

#include "tests/support/temp_dir.h"

#include <string>

inline std::string fixture(const std::string& name) { return ReadFileBytes(std::string(VEXA_TEST_DATA) + "/content/" + name); }
