// An output module whose sink runs out of memory at its first frame: the exception is
// thrown in the module and caught by lightning-capture.
#include <memory>
#include <new>
#include <string>

#include "record/output_module.h"

namespace {

class OutOfMemorySink final : public record::FrameSink {
 public:
  bool wants_pixels(const pc::Scanout&) const override { return false; }
  bool open(std::string&) override { return true; }
  bool add(const record::Frame&, std::string&) override { throw std::bad_alloc(); }
  bool close(std::string&) override { return true; }
};

}  // namespace

extern "C" const record::OutputModule lightning_output_module = {
    [](const std::string&, const record::SinkSettings&) -> std::unique_ptr<record::FrameSink> {
      return std::make_unique<OutOfMemorySink>();
    },
    nullptr,
};
