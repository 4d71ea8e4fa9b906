// The outputs whose libraries are loaded only when a capture asks for them (PNG's libpng,
// the GIF's giflib, the film's FFmpeg): each one's sinks are a module of their own,
// lightning-png.so, lightning-gif.so, lightning-video.so beside the window's, so a capture
// maps only the libraries of the outputs it writes. The module takes the recorder's and
// the PC's code from the program that loads it.
#pragma once

#include <memory>
#include <string>

#include "record/frame_sink.h"
#include "record/outputs.h"

namespace record {

// What an output's module gives, as its one exported name, lightning_output_module.
struct OutputModule {
  std::unique_ptr<FrameSink> (*make)(const std::string& value, const SinkSettings& settings);
  // Why the option's value cannot be used, or empty; null: any value can.
  std::string (*refusal)(const std::string& value, const SinkSettings& settings);
};

// The module `file`'s entry, loaded the first time and kept; null, with the reason, when it
// cannot be loaded (the module or a library beneath it missing).
const OutputModule* output_module(const std::string& file, std::string& why);

// An OutputKind's calls for an output whose sinks lie in the module `file` (a name with
// linkage, as a template's argument must be): the module is loaded by the first of them.
// A module that cannot be loaded refuses the option's value, with the reason, and its
// sinks fail to open with it.
std::unique_ptr<FrameSink> make_from_module(const std::string& file, const std::string& value,
                                            const SinkSettings& settings);
std::string refusal_from_module(const std::string& file, const char* option,
                                const std::string& value, const SinkSettings& settings);

template <const char* file>
std::unique_ptr<FrameSink> make_from(const std::string& value, const SinkSettings& settings) {
  return make_from_module(file, value, settings);
}
template <const char* file, const char* option>
std::string refusal_from(const std::string& value, const SinkSettings& settings) {
  return refusal_from_module(file, option, value, settings);
}

}  // namespace record
