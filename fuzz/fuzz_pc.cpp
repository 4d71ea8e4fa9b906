// The fuzz targets' workspace: a directory of the process's own, removed at exit, and a
// memory file for what the programs print.
#include "fuzz/fuzz_pc.h"

#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>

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
    if (w->output_fd < 0) {
      std::perror("lightning fuzz: cannot make the output file");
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

std::string write_file(const char* name, const uint8_t* data, size_t size) {
  const std::string path = workspace().directory + "/" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
    std::perror("lightning fuzz: cannot write a file in the working directory");
    std::abort();
  }
  return path;
}

}  // namespace fuzz
