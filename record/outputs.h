// lightning-capture's outputs: what each one is (an OutputKind, beside its sinks or its
// module's entry), and the table of them that this build offers (record/outputs.cpp), built
// or left out for want of its library.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "record/frame_sink.h"

namespace record {

// What a sink is made with besides its option's value.
struct SinkSettings {
  int scale = 1;            // integer enlargement, for the outputs that draw pictures
  bool overwrite = false;   // a frame directory's earlier frames may be replaced
  std::string film_format;  // the film's kind ("mkv"); empty: its name's extension says
};

// One output of lightning-capture as its file gives it.
struct OutputKind {
  const char* value;     // the option's value in --help: "FILE", "DIR"
  const char* help;      // what it writes, for --help and the manual page
  bool standard_output;  // "-" names standard output
  bool needs_a_frame;    // a capture of no frames cannot be written
  std::unique_ptr<FrameSink> (*make)(const std::string& value, const SinkSettings& settings);
  // Why the option's value cannot be used, said with the command line's other mistakes;
  // empty when it can. Null: any value can.
  std::string (*refusal)(const std::string& value, const SinkSettings& settings) = nullptr;
  // Its bytes are lines of text, which a terminal may show; any other output is never
  // written to a terminal on standard output (as compressors refuse to).
  bool text = false;
  // For an output written into a folder (its value a DIR): whether a file of that name in
  // it is one of the output's own, which no other output may be (the PNGs' frames); what
  // the output calls such a file ("frame"). Null for an output of one file.
  bool (*own_file)(std::string_view name) = nullptr;
  const char* own_file_is = nullptr;
  // What --version adds of the licence this output binds the program to (its module links
  // libraries under the GNU GPL), in whole lines; null for none.
  const char* licence = nullptr;
};

// An output as this build offers it: its option, what it writes, the library it needs, and
// its kind when the build has it (null when that library was not found).
struct CaptureOutput {
  const char* option;      // "--gif"
  const char* name;        // "GIF"
  const char* library;     // "giflib"
  const OutputKind* kind;  // null: left out of this build
};

// The outputs of this build, built or not, in the order their sinks receive frames.
std::span<const CaptureOutput> capture_outputs();

// Each output's kind as this build has it: defined by the output's part (checksum_sink.cpp,
// png_output.cpp, gif_output.cpp, video_output.cpp) where the build found its library, and
// null in that part's twin (NAME_none.cpp) where it did not.
extern const OutputKind* const kChecksumsKind;
extern const OutputKind* const kPngKind;
extern const OutputKind* const kGifKind;
extern const OutputKind* const kVideoKind;

}  // namespace record
