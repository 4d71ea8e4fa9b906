// A shared library loaded when it is first needed, not linked: the window's module, the
// capture's output modules, terminfo's library, libx86emu. Its calls are found by name into
// function pointers of the caller's types. A library once loaded stays loaded for the rest of the
// process (what it sets up, SDL's or terminfo's state, outlives one use of it).
#pragma once

#include <string>

namespace process {

class SharedLibrary {
 public:
  // Loads the library `name` (a soname, or a path), every call bound at once and its names
  // kept to itself. False, with the loader's reason, when it cannot be.
  bool load(const std::string& name, std::string& why);
  bool loaded() const { return handle_ != nullptr; }
  const std::string& name() const { return name_; }

  // Sets `into` to the library's call `symbol`, typed as the caller declares it; false,
  // with the reason, when the library lacks it.
  template <typename Function>
  bool find(const char* symbol, Function*& into, std::string& why) const {
    into = reinterpret_cast<Function*>(address(symbol));
    if (into == nullptr) why = name_ + " has no " + symbol;
    return into != nullptr;
  }

 private:
  void* address(const char* symbol) const;

  void* handle_ = nullptr;
  std::string name_;
};

// The program's own folder, from the kernel's link to its executable (symbolic links
// followed), with its trailing '/'; empty when it cannot be had.
std::string program_folder();

// The path of the module `file` of this build: in ../lib/lightning/ from the program's own
// folder, installed and in the build tree alike, or in the folder that tests and tools of
// the build tree, which lie elsewhere, set.
std::string module_path(const std::string& file);
void set_module_folder(const std::string& folder);

}  // namespace process
