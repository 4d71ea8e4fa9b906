// Loading libx86emu's calls.
#include "pc/x86emu_library.h"

#include "lightning_config.h"
#include "process/fatal.h"
#include "process/shared_library.h"

namespace pc {

namespace {
X86emu loaded;  // the library's calls once loaded; all null before
}

// `image` only names the ROM in the failure message; it has no part in which library is loaded,
// and once the calls are kept it is ignored.
const X86emu& x86emu(const std::string& image) {
  // One pointer can stand for the whole table, because `loaded` is assigned only after every
  // lookup has succeeded.
  if (loaded.x86emu_new != nullptr) return loaded;
  process::SharedLibrary library;
  std::string why;
  X86emu found;
  // The chain ends at the first step that fails, so no later lookup runs and `why` is reported as
  // that step left it.
  if (!library.load(LIGHTNING_X86EMU_LIBRARY, why) ||
      !library.find("x86emu_new", found.x86emu_new, why) ||
      !library.find("x86emu_done", found.x86emu_done, why) ||
      !library.find("x86emu_run", found.x86emu_run, why) ||
      !library.find("x86emu_stop", found.x86emu_stop, why) ||
      !library.find("x86emu_set_memio_handler", found.x86emu_set_memio_handler, why) ||
      !library.find("x86emu_set_intr_handler", found.x86emu_set_intr_handler, why) ||
      !library.find("x86emu_set_code_handler", found.x86emu_set_code_handler, why) ||
      !library.find("x86emu_set_seg_register", found.x86emu_set_seg_register, why)) {
    process::fatal_setting("cannot run the video BIOS ROM image '%s': %s", image.c_str(),
                           why.c_str());
  }
  loaded = found;
  return loaded;
}

}  // namespace pc
