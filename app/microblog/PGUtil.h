// Small helpers of the microblog client.
#pragma once

#include <string>

namespace PGUtil {

// A new random UUID in its usual upper-case 8-4-4-4-12 form.
std::string GUIDString();

}  // namespace PGUtil
