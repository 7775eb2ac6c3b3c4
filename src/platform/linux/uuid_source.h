#pragma once
#include <string>

namespace norv {

// A new random UUID in upper-case 8-4-4-4-12 form.
std::string newUpperUUID();

}  // namespace norv
