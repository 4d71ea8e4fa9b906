// Where a program the desktop launches keeps its files: the XDG state folder's own folder,
// made safely and entered, and the pictures folder, from a test's own home folder and
// environment.
#include "apps/desktop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/working_directory.h"

namespace {

namespace fs = std::filesystem;

struct Case {
  const char* name;
  std::map<std::string, std::string> variables;  // "@" stands for the test's folder
  std::vector<std::string> folders;              // made first, below the test's folder
  const char* user_dirs;                         // config/user-dirs.dirs, or null
  const char* state;     // the folder entered, below the test's folder; null: refused
  const char* pictures;  // where screenshots go, below the test's folder
  const char* refusal = "";
};

TEST(DesktopFoldersTest, TheStateFolderIsMadeAndEnteredAndThePicturesFolderFound) {
  const Case cases[] = {
      {"the defaults",
       {{"HOME", "@/home"}},
       {"home"},
       nullptr,
       "home/.local/state/lightning",
       "home/.local/state/lightning"},
      {"a Pictures folder",
       {{"HOME", "@/home"}},
       {"home/Pictures"},
       nullptr,
       "home/.local/state/lightning",
       "home/Pictures"},
      {"XDG_STATE_HOME",
       {{"HOME", "@/home"}, {"XDG_STATE_HOME", "@/state"}},
       {"home"},
       nullptr,
       "state/lightning",
       "state/lightning"},
      {"a relative XDG_STATE_HOME, which the convention ignores",
       {{"HOME", "@/home"}, {"XDG_STATE_HOME", "state"}},
       {"home"},
       nullptr,
       "home/.local/state/lightning",
       "home/.local/state/lightning"},
      {"user-dirs.dirs",
       {{"HOME", "@/home"}, {"XDG_CONFIG_HOME", "@/config"}},
       {"config"},
       "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
       "home/.local/state/lightning",
       "home/Bilder"},
      {"user-dirs.dirs naming the home folder itself",
       {{"HOME", "@/home"}, {"XDG_CONFIG_HOME", "@/config"}},
       {"config"},
       "XDG_PICTURES_DIR=\"$HOME/\"\n",
       "home/.local/state/lightning",
       "home/.local/state/lightning"},
      {"no HOME", {}, {}, nullptr, nullptr, nullptr, "HOME names no folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::OwnWorkingDirectory dir;
    ASSERT_TRUE(dir.enter("desktop"));
    const std::string root = dir.path().string();
    for (const std::string& folder : c.folders) fs::create_directories(dir.path() / folder);
    if (c.user_dirs != nullptr) std::ofstream(dir.path() / "config/user-dirs.dirs") << c.user_dirs;
    std::map<std::string, std::string> variables;
    for (const auto& [name, value] : c.variables) {
      variables[name] = value.starts_with('@') ? root + value.substr(1) : value;
    }
    const apps::Environment environment = [&](const char* name) -> const char* {
      const auto found = variables.find(name);
      return found == variables.end() ? nullptr : found->second.c_str();
    };
    apps::DesktopFolders folders;
    std::string why;
    const bool entered = apps::enter_desktop_folders(folders, why, environment);
    if (c.state == nullptr) {
      EXPECT_FALSE(entered);
      EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
      EXPECT_EQ(fs::current_path(), dir.path());
      continue;
    }
    ASSERT_TRUE(entered) << why;
    EXPECT_EQ(folders.state, root + "/" + c.state);
    EXPECT_EQ(fs::current_path(), fs::path(folders.state));
    EXPECT_EQ(folders.pictures, root + "/" + c.pictures);
    EXPECT_TRUE(fs::is_directory(folders.pictures));
    struct stat st;
    ASSERT_EQ(stat(folders.state.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // the run's log is the user's alone
  }
}

// What stands where the program's own folder belongs and is no folder of the user's: a
// symbolic link (to a folder or not) or a file is refused, and nothing is written there.
TEST(DesktopFoldersTest, ALinkOrFileInThePlaceOfItsFolderIsRefused) {
  for (const char* stand_in : {"link to a folder", "dangling link", "file"}) {
    SCOPED_TRACE(stand_in);
    testsupport::OwnWorkingDirectory dir;
    ASSERT_TRUE(dir.enter("desktop"));
    const fs::path state = dir.path() / "home/.local/state";
    fs::create_directories(state);
    fs::create_directory(dir.path() / "elsewhere");
    const std::string kind = stand_in;
    if (kind == "file") {
      std::ofstream(state / "lightning") << "mine";
    } else {
      fs::create_symlink(
          kind == "dangling link" ? dir.path() / "nowhere" : dir.path() / "elsewhere",
          state / "lightning");
    }
    const std::string home = (dir.path() / "home").string();
    const apps::Environment environment = [&](const char* name) -> const char* {
      return std::string_view(name) == "HOME" ? home.c_str() : nullptr;
    };
    apps::DesktopFolders folders;
    std::string why;
    EXPECT_FALSE(apps::enter_desktop_folders(folders, why, environment));
    EXPECT_NE(why.find((state / "lightning").string() + ": "), std::string::npos) << why;
    EXPECT_EQ(fs::current_path(), dir.path());
    EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  }
}

}  // namespace

namespace {

// --dir moves the program into its folder, as the shell names it; a ROM image's relative
// path stays the shell's. A folder that cannot be entered is refused, the process left
// where it was.
TEST(RunFolderTest, DirMovesTheProgramAndKeepsTheRomImagesPath) {
  testsupport::OwnWorkingDirectory dir;
  ASSERT_TRUE(dir.enter("run-folder"));
  fs::create_directory(dir.path() / "drive");
  apps::PcOptions options;
  options.folder = "missing";
  EXPECT_EQ(apps::enter_run_folder(options), "--dir 'missing': No such file or directory");
  EXPECT_EQ(fs::current_path(), dir.path());
  options.folder = "drive";
  options.video_bios = pc::VideoBiosChoice::rom_image("roms/vga.bin");
  EXPECT_EQ(apps::enter_run_folder(options), "");
  EXPECT_EQ(fs::current_path(), dir.path() / "drive");
  EXPECT_EQ(options.video_bios.rom_image_path(), (dir.path() / "roms/vga.bin").string());
  EXPECT_EQ(options.screenshots, "");  // the current directory, that is the drive
}

}  // namespace
