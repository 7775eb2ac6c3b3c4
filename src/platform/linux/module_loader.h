#pragma once
// The binary's modules (beside it, loaded on first use): a library that brings many others with it
// is loaded only by the module that needs it, so start-up does not map and relocate them.
#include <string>

namespace norv {

// The address of `entry` in the module at `path`, loading the module (never unloaded). Null when the
// module cannot be loaded, with the loader's reason in `error`, or when it has no such entry, with
// `error` left empty. The caller loads each module once.
void* moduleEntry(const std::string& path, const char* entry, std::string& error);

}  // namespace norv
