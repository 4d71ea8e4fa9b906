// Where the recorder's frames go: one FrameSink per output (the checksum list, the PNGs, the
// GIF, the film), each in a file of its own, its option described by its OutputKind
// (record/outputs.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/video_card.h"
#include "record/pending_file.h"

namespace record {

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

}  // namespace record
