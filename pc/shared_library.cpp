// Loading a library by the dynamic loader.
#include "pc/shared_library.h"

#include <dlfcn.h>

namespace pc {

// RTLD_NOW resolves the library's undefined symbols here, so a missing one fails the load and not
// a later call.
bool SharedLibrary::load(const std::string& name, std::string& why) {
  name_ = name;
  handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // dlerror() clears its message when read, so it is called once and kept.
    const char* error = dlerror();
    why = error != nullptr ? error : name + " cannot be loaded";
  }
  return handle_ != nullptr;
}

void* SharedLibrary::address(const char* symbol) const {
  // Null means either no library or no such symbol.
  return handle_ != nullptr ? dlsym(handle_, symbol) : nullptr;
}

}  // namespace pc
