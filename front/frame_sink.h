// Where the recorder's frames go: one FrameSink per output (the checksum list, the PNGs, the
// GIF, the film), each in a file of its own that also describes its option (an OutputKind).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "front/pending_file.h"
#include "pc/video_card.h"

namespace front {

// The frame shown as the program starts a wait: it stays on screen for the pause. Its
// index is the number of waits before it.
struct Frame {
  uint64_t index;
  uint32_t pause_ms;
  const pc::Scanout& scanout;
  const std::vector<uint32_t>& pixels;  // XRGB8888, when some sink wants_pixels() of it
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Whether add() needs the frame as XRGB8888 besides its scan-out.
  virtual bool wants_pixels(const pc::Scanout&) const { return true; }
  // Creates the output's files under temporary names; false, with the reason, if it cannot.
  virtual bool open(std::string& error) = 0;
  virtual bool add(const Frame& frame, std::string& error) = 0;
  // Completes the output; its files are then ready to be committed.
  virtual bool close(std::string& error) = 0;
  // The capture succeeded and the files have their names.
  virtual void completed() {}
  std::vector<PendingFile>& files() { return files_; }

 protected:
  // A new pending file at `path`: its descriptor, or -1 with the reason.
  int create(const std::string& path, std::string& error,
             PendingFile::Kind kind = PendingFile::Kind::any) {
    return files_.emplace_back().create(path, error, kind);
  }

 private:
  std::vector<PendingFile> files_;
};

// What a sink is made with besides its option's value.
struct SinkSettings {
  int scale = 1;           // integer enlargement, for the outputs that draw pictures
  bool overwrite = false;  // a frame directory's earlier frames may be replaced
};

// One output of lightning-capture as its file gives it. The build lists the outputs it has
// (with their option and the library each needs) in the recorder's CMake file.
struct OutputKind {
  const char* value;     // the option's value in --help: "FILE", "DIR"
  const char* help;      // what it writes, for --help; lines separated by '\n'
  bool standard_output;  // "-" names standard output
  bool needs_a_frame;    // a capture of no frames cannot be written
  std::unique_ptr<FrameSink> (*make)(const std::string& value, const SinkSettings& settings);
  // Why the option's value cannot be used, said with the command line's other mistakes;
  // empty when it can. Null: any value can.
  std::string (*refusal)(const std::string& value) = nullptr;
  // Its bytes are lines of text, which a terminal may show; any other output is never
  // written to a terminal on standard output (as compressors refuse to).
  bool text = false;
};

}  // namespace front
