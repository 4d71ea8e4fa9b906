// The fuzz targets' workspace: a directory of the process's own, removed at exit, and a
// memory file for what the programs print; and the PC's stops, which here go to the target
// instead of ending the process. These definitions take the place of process/fatal.cpp's at
// link time (a function added there needs one here too; the link says so).
#include "fuzz/fuzz_pc.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <filesystem>

#include "process/fatal.h"

namespace fuzz {

namespace {

void remove_workspace() {
  std::error_code ignored;
  std::filesystem::remove_all(workspace().directory, ignored);
}

}  // namespace

Workspace& workspace() {
  static Workspace* made = [] {
    auto* w = new Workspace;
    std::string pattern = (std::filesystem::temp_directory_path() / "lightning-fuzz.XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("lightning fuzz: cannot make a working directory");
      std::abort();
    }
    w->directory = pattern;
    w->output_fd = memfd_create("lightning-fuzz-output", 0);
    w->file_fd = memfd_create("lightning-fuzz-file", 0);
    if (w->output_fd < 0 || w->file_fd < 0) {
      std::perror("lightning fuzz: cannot make its memory files");
      std::abort();
    }
    return w;
  }();
  static const bool cleaned_at_exit = std::atexit(remove_workspace) == 0;
  (void)cleaned_at_exit;
  return *made;
}

void empty_output() {
  const int fd = workspace().output_fd;
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) std::abort();
}

InWorkspace::InWorkspace() : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(workspace().directory);
}

InWorkspace::~InWorkspace() { std::filesystem::current_path(previous_); }

std::string memory_file(const uint8_t* data, size_t size) {
  const int fd = workspace().file_fd;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    std::perror("lightning fuzz: cannot write the memory file");
    std::abort();
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace fuzz

namespace {

// Both stops end here; neither returns to va_end what it started (a no-op on this ABI).
[[noreturn]] void stop(const char* format, va_list args) {
  char message[1024];
  std::vsnprintf(message, sizeof message, format, args);
  fuzz::on_pc_stop(message);
}

}  // namespace

// The harness's stops put nothing right: the PC they come from is the input's, and the
// next input builds its own.
void process::set_before_fatal(void (*)()) {}

void process::fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  stop(format, args);
}

void process::fatal_setting(const char* format, ...) {
  va_list args;
  va_start(args, format);
  stop(format, args);
}
