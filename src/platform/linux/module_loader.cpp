#include "platform/linux/module_loader.h"

#include <dlfcn.h>

namespace norv {

void* moduleEntry(const std::string& path, const char* entry, std::string& error) {
  error.clear();
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = ::dlerror();
    error = why ? why : path;
    return nullptr;
  }
  return ::dlsym(module, entry);
}

}  // namespace norv
