// Loading a library by the dynamic loader.
#include "process/shared_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include "lightning_config.h"

namespace process {

namespace {
// Set by the build tree's tests and tools, also before main: a function's own object is
// made on first use, whichever file's initialiser asks first.
std::string& chosen_module_folder() {
  static std::string folder;
  return folder;
}
}  // namespace

std::string program_folder() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return "";
  path.resize(static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

std::string module_path(const std::string& file) {
  if (!chosen_module_folder().empty()) return chosen_module_folder() + "/" + file;
  return program_folder() + LIGHTNING_MODULE_FOLDER + "/" + file;
}

void set_module_folder(const std::string& folder) { chosen_module_folder() = folder; }

bool SharedLibrary::load(const std::string& name, std::string& why) {
  name_ = name;
  handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* error = dlerror();
    why = error != nullptr ? error : name + " cannot be loaded";
  }
  return handle_ != nullptr;
}

void* SharedLibrary::address(const char* symbol) const {
  return handle_ != nullptr ? dlsym(handle_, symbol) : nullptr;
}

}  // namespace process
