// Reading the PC's options from the command line and the environment, the programs' help,
// and handing the options to the PC's configuration.
#include "apps/pc_options.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "apps/desktop.h"
#include "process/exit_status.h"
#include "process/standard_descriptors.h"

namespace apps {

// The rows are filled by position, so the values must follow the order of PcProgram's fields; a
// field added in the middle there shifts every value here. The header's extern declaration gives
// these constants external linkage, which a namespace-scope const would otherwise lack.
const PcProgram kLightning = {
    "lightning", "lightning — any key ends",
    "a lightning demo of the protected-mode DOS era, on an emulated PC",
    "Runs the lightning demo on an emulated PC: a blue lightning bolt that wanders down a "
    "320x240 picture of 16 bits per pixel, frame after frame, on black or on a white flash. "
    "Any key ends it; its farewell then appears on the terminal. It writes log.txt in the "
    "current directory.",
    false,
    // The figure is the demo's own: its frames counted (front/flashes.h) say it.
    "This demo flashes the whole screen white, up to 7 times in one second, which may trigger "
    "seizures in people with photosensitive epilepsy.",
    true};
// The one program here with shows_pictures false, so files_part leaves the screenshot row out of
// its help.
const PcProgram kVbeinfo = {
    "vbeinfo",
    "vbeinfo",
    "print what the emulated PC's video BIOS reports",
    "Prints the video BIOS's VBE version, its OEM string and its list of modes on standard "
    "output, as the PC's video BIOS reports them.",
    true,
    nullptr,
    false,
    false};
// The fields after reports keep their defaults: no warning, no log.txt row, and a screenshot row,
// since shows_pictures defaults to true.
const PcProgram kVbetest = {
    "vbetest", "vbetest — three keys end", "fill a VBE mode of the emulated PC with one colour",
    "Sets the 320x240 mode of 16 bits per pixel through the video BIOS and fills it with one "
    "colour until three keys are read (an extended key counts twice), then goes back to text "
    "mode.",
    true};

namespace {

// Each value ties a row of kOptions to a case in read_options. That switch has no default, so a
// new option needs its value here, its row and its case.
enum class Option {
  window,
  terminal,
  headless,
  full_screen,
  scale,
  video_bios,
  folder,
  desktop,
  help,
  version
};

// The value field does two jobs: read_options takes null to mean a switch that refuses a value,
// and option_part prints it as the placeholder after the name.
struct OptionRow {
  Option option;
  const char* name;   // "--scale"
  const char* alias;  // "-h", or null
  const char* value;  // what it takes, "K"; null for a switch
  const char* help;
};

// Must stay above kOptions, which keeps this string's c_str(): objects in one source file are
// initialized in the order they are defined, and the pointer holds because the string is const and
// lives as long as the table.
const std::string kScaleHelp = "the window's first size: K times 320x240 (1 to " +
                               std::to_string(process::kMaxScale) + "; default " +
                               std::to_string(front::kWindowDefaultScale) +
                               "), or the largest whole scale below that the display holds";

// The parser and the help both read this table, so an option accepted here is also documented. The
// help prints the rows in this order.
const OptionRow kOptions[] = {
    {Option::window, "--window", nullptr, nullptr,
     "show the PC in a window (X11 or Wayland), or where none can be opened in the terminal "
     "or headless"},
    {Option::terminal, "--terminal", nullptr, nullptr,
     "show it in the terminal, in half-block cells on its alternate screen"},
    {Option::headless, "--headless", nullptr, nullptr,
     "show nothing; keys come from standard input"},
    {Option::full_screen, "--fullscreen", nullptr, nullptr,
     "start the window in full screen (Alt+Enter or F11 leaves it)"},
    {Option::scale, "--scale", nullptr, "K", kScaleHelp.c_str()},
    {Option::video_bios, "--video-bios", nullptr, "builtin|FILE", pc::VideoBiosChoice::kOptionHelp},
    {Option::folder, "--dir", nullptr, "DIR",
     "the folder the program runs in, as an emulator mounts one as its drive: its current "
     "directory, where log.txt and the window's screenshots are written"},
    {Option::desktop, "--desktop", nullptr, nullptr,
     "as the desktop entry launches it: the program runs in $XDG_STATE_HOME/lightning "
     "(~/.local/state/lightning, made as needed) and screenshots go to the XDG pictures "
     "folder"},
    {Option::help, "--help", "-h", nullptr, "print this help; nothing starts"},
    {Option::version, "--version", nullptr, nullptr, "print the version; nothing starts"},
};

// Treats an empty variable like one that is unset, so PC_FRONTEND= or PC_VIDEO_BIOS= falls back to
// the default instead of being an error.
bool set(const char* value) { return value != nullptr && value[0] != '\0'; }

// Names match whole and case-sensitively, with no abbreviations: --head finds nothing. The pointer
// returned is into the static table, so it needs no freeing.
const OptionRow* find_option(std::string_view name) {
  for (const OptionRow& row : kOptions) {
    if (name == row.name || (row.alias != nullptr && name == row.alias)) return &row;
  }
  return nullptr;
}

// What a command line said besides the options themselves.
struct Said {
  // Empty while no such option has been read; read_pc_command then goes on to the environment.
  std::optional<Option> answer;  // --help or --version
  // Kept apart from the choice itself so that an explicit --video-bios builtin still keeps
  // PC_VIDEO_BIOS from being read.
  bool video_bios = false;       // --video-bios was given
};

// What the command line says, option by option; empty, or why it cannot be followed.
std::string read_options(int argc, const char* const argv[], PcOptions& options, Said& said) {
  // Starts past the program's name. The index is handed to option_value below because the value of
  // "--scale 2" is the next argument, which must not be taken for the start of the program's own
  // command line.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Tested before the lookup: "--" has two characters and begins with '-', so it would otherwise
    // be reported as an unknown option.
    if (arg == "--") break;  // the program's command line follows
    // An empty argument, a lone "-" or a plain word ends the options. In "lightning demo
    // --headless" reading stops at "demo", and --headless is ignored with it. The size test comes
    // first so that arg[0] exists.
    if (arg.size() < 2 || arg[0] != '-') break;
    const process::OptionArgument option = process::split_option(arg);
    const std::string_view name = option.name;
    const OptionRow* row = find_option(name);
    // Quotes the argument as typed, with any value attached to it, rather than the name alone.
    if (row == nullptr) return "unknown option '" + std::string(arg) + "'";
    std::string_view value;
    if (row->value == nullptr) {
      // A switch with a value attached, such as --window=1, is refused rather than having the
      // value dropped.
      if (option.attached) return std::string(name) + " takes no value";
    } else {
      value = process::option_value(option, argc, argv, i);
      // An empty value counts as a missing one. A non-empty options.folder therefore proves that
      // --dir was given, which the check after the loop and enter_run_folder rely on.
      if (value.empty()) return std::string(name) + " needs a value";
    }
    switch (row->option) {
      // The three front-end options write the same field, so a later one replaces an earlier one
      // without an error.
      case Option::window:
        options.front_end = front::FrontEndKind::window;
        break;
      case Option::terminal:
        options.front_end = front::FrontEndKind::terminal;
        break;
      case Option::headless:
        options.front_end = front::FrontEndKind::headless;
        break;
      case Option::full_screen:
        options.full_screen = true;
        break;
      case Option::scale:
        // The option's name goes along with its value, and whatever error comes back is passed on
        // unchanged.
        if (std::string error = process::parse_scale(name, value, options.scale); !error.empty()) {
          return error;
        }
        break;
      case Option::video_bios:
        options.video_bios = pc::VideoBiosChoice::named(value);
        said.video_bios = true;
        break;
      case Option::folder:
        options.folder = value;
        break;
      case Option::desktop:
        options.desktop = true;
        break;
      case Option::help:
      case Option::version:
        // Returns at once, so what follows is not looked at: "--help --bogus" prints the help,
        // while "--bogus --help" reports the unknown option. The --dir and --desktop check is
        // skipped too.
        said.answer = row->option;
        return "";
    }
  }
  // Checked after the loop, so the conflict is found in whichever order the two were given.
  if (options.desktop && !options.folder.empty()) {
    return "--dir and --desktop each name the program's folder: give one";
  }
  return "";
}

// PC_FRONTEND, for a command line that names no front-end. Empty, or why it cannot be used.
std::string read_front_end(PcOptions& options, const Environment& environment) {
  const char* value = environment("PC_FRONTEND");
  // An option that named a front-end wins outright: the variable is then not even checked, and a
  // bad PC_FRONTEND causes no error.
  if (options.front_end || !set(value)) return "";
  // The spelling must match a front-end's name exactly; "Window" falls through to the error below.
  for (const front::FrontEndKind kind : front::kFrontEndKinds) {
    if (std::strcmp(value, front::front_end_name(kind)) == 0) {
      options.front_end = kind;
      return "";
    }
  }
  return std::string("PC_FRONTEND=") + value +
         " is not a front-end of this PC: use window, terminal or headless";
}

// What the program writes and reads besides its standard streams.
process::HelpPart files_part(const PcProgram& program) {
  // A HelpPart is a title, its paragraphs and its rows; this one has rows only. The first two
  // depend on the program's flags, the last is printed for each program.
  process::HelpPart part{"Files", {}, {}};
  if (program.writes_log) {
    part.rows.push_back({"log.txt", "",
                         "the demo's log, written anew in the folder it runs in: the current "
                         "directory, --dir's, or with --desktop $XDG_STATE_HOME/lightning "
                         "(~/.local/state/lightning)"});
  }
  if (program.shows_pictures) {
    part.rows.push_back({"lightning-NNNN.png", "",
                         "the window's screenshots, in the folder the program runs in, or with "
                         "--desktop in the XDG pictures folder (~/Pictures)"});
  }
  part.rows.push_back({"../lib/lightning/", "",
                       "from the program's own folder (/usr/lib/lightning installed): the "
                       "window's module, lightning-window.so, loaded when a window opens"});
  return part;
}

// The commands the README shows for the program.
struct Example {
  // Must equal a PcProgram's name, or the example appears in no program's help.
  const char* program;
  const char* command;
  const char* what;
};
constexpr Example kExamples[] = {
    {"lightning", "lightning", "the demo, in a window where a display is reachable"},
    {"lightning", "lightning --window --scale 2", "in a window of 640x480 at first"},
    {"lightning", "PC_FRONTEND=terminal lightning", "in the terminal, in half-block cells"},
    {"lightning", "echo | lightning --headless", "shown nowhere; the byte read ends it"},
    {"lightning", "lightning --desktop",
     "as the desktop entry starts it, its log and screenshots in the XDG folders"},
    {"vbeinfo", "vbeinfo --video-bios /usr/share/seabios/vgabios-stdvga.bin",
     "the report of a real VGA BIOS's ROM image (Debian's seabios package)"},
    {"vbeinfo", "PC_VIDEO_BIOS=/usr/share/vgabios/vgabios.bin vbeinfo",
     "the same for another one (the vgabios package), named by the variable"},
    {"vbetest", "vbetest --window", "the 320x240 mode in one colour, in a window"},
};

process::HelpPart examples_part(const PcProgram& program) {
  process::HelpPart part{"Examples", {}, {}};
  for (const Example& example : kExamples) {
    // Going through string_view compares the characters; two const char* compared directly would
    // compare addresses.
    if (std::string_view(example.program) == program.name) {
      part.rows.push_back({example.command, "", example.what});
    }
  }
  return part;
}

process::HelpPart option_part() {
  process::HelpPart part{"Options", {}, {}};
  for (const OptionRow& row : kOptions) {
    // The short form leads when there is one, giving "-h, --help"; other options show the long
    // name alone.
    const std::string term =
        row.alias != nullptr ? std::string(row.alias) + ", " + row.name : std::string(row.name);
    part.rows.push_back({term, row.value != nullptr ? row.value : "", row.help});
  }
  return part;
}

}  // namespace

// Gives getenv the shape of an Environment, so that it can be the default argument. The pointer
// belongs to the process's environment: callers must not free it, and a later change to that
// variable may invalidate it.
const char* process_variable(const char* name) { return std::getenv(name); }

pc::VideoBiosChoice read_video_bios(const Environment& environment) {
  const char* value = environment("PC_VIDEO_BIOS");
  return set(value) ? pc::VideoBiosChoice::named(value) : pc::VideoBiosChoice{};
}

// Parts appear in the order they are pushed. The first has an empty title and holds the
// description.
process::ProgramHelp pc_program_help(const PcProgram& program) {
  process::ProgramHelp help;
  help.program = program.name;
  help.summary = program.summary;
  help.usage = {"[--window|--terminal|--headless]",
                "[--fullscreen]",
                "[--scale K]",
                "[--video-bios builtin|FILE]",
                "[--dir DIR|--desktop]",
                "[--]",
                "[ARGUMENT]..."};
  help.parts.push_back(
      {"",
       {program.description,
        "The options are the PC's: the program, like the DOS program it is, sees an empty "
        "command line and ignores every ARGUMENT after them (after '--', one may begin with "
        "'-'). Without an option naming the front-end, the PC shows a window when a display "
        "is reachable, else the terminal when standard output is one, else nothing "
        "(headless); one that cannot be had gives way to the next, saying so on standard "
        "error."},
       {}});
  // Placed right after the description, ahead of the options, and left out for a program whose
  // warning is null.
  if (program.warning != nullptr) help.parts.push_back({"Warning", {program.warning}, {}});
  help.parts.push_back(option_part());
  help.parts.push_back(
      {"Keys",
       {"Any key typed ends the run as the program says. A few keys pressed in the window "
        "are the PC's own and never reach the program; in the terminal every key goes to "
        "the program."},
       {{"Alt+Enter, F11", "", "full screen and back"},
        {"Ctrl+F5, Print Screen", "",
         "a screenshot of the card's picture at 1x, to the next free lightning-NNNN.png in "
         "the current directory"},
        {"Pause, Alt+P", "", "pause the PC, its clock standing still; the same key goes on"}}});
  help.parts.push_back(
      {"Environment",
       {"The options win over these variables."},
       {{"PC_FRONTEND", "",
         "window, terminal or headless: the front-end, when no option names one"},
        {"PC_VIDEO_BIOS", "",
         "builtin, or the path of a VGA BIOS ROM image: the video BIOS, when --video-bios is "
         "not given"},
        {"DISPLAY, WAYLAND_DISPLAY", "", "the X or Wayland display a window opens on"},
        {"TERM, COLORTERM", "",
         "whether the terminal shows a picture (not for TERM=dumb), and in 24-bit colour "
         "(COLORTERM=truecolor or 24bit, or its terminfo entry says so)"}}});
  help.parts.push_back(files_part(program));
  // The status numbers come from the same constants the code returns, so the two agree; the 130 in
  // the last row is written by hand and would need changing along with kSignalBase.
  help.parts.push_back(
      {"Exit status",
       {},
       {{std::to_string(process::exit_status::kNormal), "", "a normal run"},
        {std::to_string(process::exit_status::kFailure), "",
         "the program ended on a failure it reported (Mode not found), or a file it wrote "
         "could not be written whole, which a line on standard error names (log.txt on a "
         "full disk)"},
        {std::to_string(process::exit_status::kBadSetting), "",
         "the command line or the PC's configuration is wrong (PC_FRONTEND, a video BIOS "
         "that cannot be read or is no ROM image); nothing ran"},
        {std::to_string(process::exit_status::kPcStopped), "",
         "the PC stopped while the program ran, with a line pc: ... on standard error"},
        {std::to_string(process::exit_status::kSignalBase) + "+N", "",
         "signal N ended the process (130 for Ctrl-C)"}}});
  help.parts.push_back(examples_part(program));
  return help;
}

// Prints nothing and moves nowhere: it returns the status and the text, and configure_pc acts on
// them. An unset status means the run goes ahead.
PcCommand read_pc_command(const PcProgram& program, int argc, const char* const argv[],
                          const Environment& environment) {
  PcCommand command;
  Said said;
  if (std::string error = read_options(argc, argv, command.options, said); !error.empty()) {
    command.status = process::exit_status::kBadSetting;
    command.said =
        std::string(program.name) + ": " + error + "\nTry '" + program.name + " --help'.\n";
    return command;
  }
  // Answered before the environment is read, so --help and --version work even when PC_FRONTEND
  // holds a bad value.
  if (said.answer) {
    command.status = process::exit_status::kNormal;
    command.said = *said.answer == Option::help ? process::help_text(pc_program_help(program))
                                                : process::version_text(program.name);
    return command;
  }
  // The message begins with "pc:" rather than the program's name, since the fault lies in the PC's
  // configuration and --help would not be the remedy for it.
  if (std::string error = read_front_end(command.options, environment); !error.empty()) {
    command.status = process::exit_status::kBadSetting;
    command.said = "pc: " + error + "\n";
    return command;
  }
  if (!said.video_bios) command.options.video_bios = read_video_bios(environment);
  return command;
}

// Expects options that enter_run_folder has already completed: the ROM path and the screenshots
// folder are taken as they stand. value_or evaluates its argument first, so choose_front_end() is
// called even when an option named the front-end.
void apply_pc_options(const PcOptions& options, const std::string& title,
                      pc::MachineConfig& config) {
  config.clock = pc::ClockKind::real;
  config.video.bios = options.video_bios;
  config.front_end =
      front::make_front_end(options.front_end.value_or(front::choose_front_end()),
                            {title, options.scale, options.full_screen, options.screenshots});
}

std::string enter_run_folder(PcOptions& options, const Environment& environment) {
  // With neither option the process stays where it is, so a relative ROM path still means what the
  // shell meant and needs no change.
  if (!options.desktop && options.folder.empty()) return "";
  // A ROM image's relative path is the shell's, not the program's folder's.
  if (char* here = getcwd(nullptr, 0)) {
    // Done before either change of folder: with --dir /tmp and --video-bios rom.bin typed in
    // /home, the image is still looked for in /home. If getcwd gives null, the choice is left as
    // typed.
    options.video_bios = options.video_bios.from(here);
    // Given a null buffer, getcwd allocates the string with malloc, so it is released with free.
    std::free(here);
  }
  if (options.desktop) {
    DesktopFolders folders;
    std::string why;
    if (!enter_desktop_folders(folders, why, environment)) return "--desktop: " + why;
    // Only --desktop sets this. With --dir it stays empty, which means the current folder, by then
    // the one named.
    options.screenshots = folders.pictures;
    return "";
  }
  // The folder must exist already; unlike the desktop's, it is not created.
  if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) {
    return "--dir '" + options.folder + "': " + std::strerror(errno);
  }
  return "";
}

std::optional<int> configure_pc(const PcProgram& program, int argc, const char* const argv[],
                                pc::MachineConfig& config) {
  // A newly opened file gets the lowest free descriptor. Were 2 still closed, a file could land on
  // it and messages for standard error would be written into that file.
  process::open_closed_standard_descriptors();  // before anything opens a file
  const PcCommand command = read_pc_command(program, argc, argv);
  // An empty optional compares unequal to any status, so a normal run passes both this test and
  // the next.
  if (command.status == process::exit_status::kNormal) {
    return process::print_answer(program.name, command.said);
  }
  // Tests whether a status is present, not whether it is non-zero; the normal one has already
  // returned above, so what remains is an error.
  if (command.status) {
    std::fputs(command.said.c_str(), stderr);
    return command.status;
  }
  // A copy, because enter_run_folder rewrites the ROM path and the screenshots folder, and command
  // is const.
  PcOptions options = command.options;
  if (const std::string error = enter_run_folder(options); !error.empty()) {
    std::fprintf(stderr, "pc: %s\n", error.c_str());
    return process::exit_status::kBadSetting;
  }
  // Comes after the move, so config receives the adjusted ROM path and screenshots folder.
  apply_pc_options(options, program.title, config);
  // No status tells the caller to go on; run_diagnostic then builds its machine from config.
  return std::nullopt;
}

}  // namespace apps
