// The desktop's folders: the XDG state directory's lightning folder, made and opened
// without following a link at its last step, and the XDG pictures folder.
#include "apps/desktop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace apps {

namespace {

constexpr char kOwnFolder[] = "lightning";

bool set(const char* value) { return value != nullptr && value[0] != '\0'; }

// An XDG variable's folder: its value when that is an absolute path (the convention
// ignores any other), else `fallback` below the home folder.
std::string xdg_folder(const Environment& environment, const char* variable,
                       const std::string& home, const char* fallback) {
  const char* value = environment(variable);
  if (set(value) && value[0] == '/') return value;
  return home + "/" + fallback;
}

// `path` and each missing folder above it made, mode 0700; false with `why`.
bool make_folders(const std::string& path, std::string& why) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string step = path.substr(0, slash);
    if (!step.empty() && mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) {
      why = step + ": " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

// XDG_PICTURES_DIR as user-dirs.dirs writes it: XDG_PICTURES_DIR="$HOME/Pictures" or an
// absolute path in quotes. Empty when the file names none, or names the home folder itself
// (which the convention takes for "no pictures folder").
std::string configured_pictures(const std::string& config, const std::string& home) {
  std::ifstream dirs(config + "/user-dirs.dirs");
  for (std::string line; std::getline(dirs, line);) {
    constexpr std::string_view kKey = "XDG_PICTURES_DIR=\"";
    if (!line.starts_with(kKey) || !line.ends_with('"') || line.size() < kKey.size() + 1) continue;
    std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
    if (value.starts_with("$HOME")) value = home + value.substr(5);
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    if (!value.starts_with('/') || value == home) return "";
    return value;
  }
  return "";
}

}  // namespace

bool enter_desktop_folders(DesktopFolders& folders, std::string& why,
                           const Environment& environment) {
  const char* home_value = environment("HOME");
  if (!set(home_value) || home_value[0] != '/') {
    why = "HOME names no folder, so there is no state folder for the run";
    return false;
  }
  std::string home = home_value;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  const std::string state = xdg_folder(environment, "XDG_STATE_HOME", home, ".local/state");
  if (!make_folders(state, why)) return false;

  // The program's own folder, made there and opened without following a link: one that a
  // link, or another user, put in its place is refused rather than written into.
  folders.state = state + "/" + kOwnFolder;
  const int parent = open(state.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) {
    why = state + ": " + std::strerror(errno);
    return false;
  }
  if (mkdirat(parent, kOwnFolder, 0700) != 0 && errno != EEXIST) {
    why = folders.state + ": " + std::strerror(errno);
    close(parent);
    return false;
  }
  const int own = openat(parent, kOwnFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int open_errno = errno;
  close(parent);
  struct stat st;
  if (own < 0 || fstat(own, &st) != 0 || st.st_uid != geteuid()) {
    why = folders.state + ": " +
          (own < 0 ? (open_errno == ELOOP || open_errno == ENOTDIR
                          ? std::string("a symbolic link or no folder, so not written into")
                          : std::string(std::strerror(open_errno)))
                   : std::string("another user's folder, so not written into"));
    if (own >= 0) close(own);
    return false;
  }
  const bool entered = fchdir(own) == 0;
  const int enter_errno = errno;
  close(own);
  if (!entered) {
    why = folders.state + ": " + std::strerror(enter_errno);
    return false;
  }

  const std::string config = xdg_folder(environment, "XDG_CONFIG_HOME", home, ".config");
  folders.pictures = configured_pictures(config, home);
  if (!folders.pictures.empty()) return make_folders(folders.pictures, why);
  struct stat pictures;
  const std::string usual = home + "/Pictures";
  folders.pictures =
      stat(usual.c_str(), &pictures) == 0 && S_ISDIR(pictures.st_mode) ? usual : folders.state;
  return true;
}

}  // namespace apps
