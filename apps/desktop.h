// Where a program that the desktop launches keeps what it writes, as the XDG base directory
// and user directory conventions place it: the program runs in a folder of its own under
// the state directory ($XDG_STATE_HOME/lightning, by default ~/.local/state/lightning), so
// its log.txt lands there and not in the home folder, and the window's screenshots go to
// the pictures folder. Run from a shell, a program uses none of this.
#pragma once

#include <string>

#include "apps/pc_options.h"

namespace apps {

struct DesktopFolders {
  std::string state;     // the program's own folder, which exists and is the user's
  std::string pictures;  // where screenshots go
};

// Makes the desktop's state folder the process's current directory: created as needed
// (mode 0700, each missing folder above it too), entered by the descriptor it was opened
// with, and refused when it is a symbolic link, no folder, or not the user's own; false
// with `why` then, the current directory unchanged. `folders` names it, and the pictures
// folder: XDG_PICTURES_DIR as $XDG_CONFIG_HOME/user-dirs.dirs names it (created as
// needed), else ~/Pictures where that exists, else the state folder.
bool enter_desktop_folders(DesktopFolders& folders, std::string& why,
                           const Environment& environment = process_variable);

}  // namespace apps
