// Loading an output's module, and the sink that stands in for one that cannot be loaded.
#include "record/output_module.h"

#include <map>
#include <tuple>
#include <utility>

#include "pc/video_card.h"
#include "pixels/xrgb8888.h"
#include "process/shared_library.h"
#include "record/pending_file.h"

namespace record {

namespace {

// Each module once loaded, by its file; a failure is not kept, so its reason is said again.
std::map<std::string, const OutputModule*> loaded_modules;

// What the modules take from the program, named here so that the program links it whatever
// other outputs it has (the recorder's pending files and messages, the card's conversion).
[[gnu::used]] const std::tuple kWhatTheModulesTake{
    &PendingFile::create, &describe,
    static_cast<void (*)(const pc::Scanout&, std::vector<uint32_t>&)>(&pixels::to_xrgb8888),
    static_cast<void (*)(const pc::Scanout&, size_t, size_t, uint32_t*)>(&pixels::to_xrgb8888)};

// A sink whose module could not be loaded: it opens nothing and says why.
class UnloadedSink final : public FrameSink {
 public:
  explicit UnloadedSink(std::string why) : why_(std::move(why)) {}
  bool open(std::string& error) override {
    error = why_;
    return false;
  }
  bool add(const Frame&, std::string&) override { return false; }
  bool close(std::string&) override { return true; }

 private:
  std::string why_;
};

}  // namespace

const OutputModule* output_module(const std::string& file, std::string& why) {
  if (const auto found = loaded_modules.find(file); found != loaded_modules.end()) {
    return found->second;
  }
  const std::string path = process::module_path(file);
  process::SharedLibrary module;
  const OutputModule* entry = nullptr;
  if (!module.load(path, why)) {
    why = file + " cannot be loaded: " + why;
    return nullptr;
  }
  if (!module.find("lightning_output_module", entry, why)) {
    why = path + " is no output module of this program";
    return nullptr;
  }
  loaded_modules.emplace(file, entry);
  return entry;
}

std::unique_ptr<FrameSink> make_from_module(const std::string& file, const std::string& value,
                                            const SinkSettings& settings) {
  std::string why;
  const OutputModule* module = output_module(file, why);
  if (module == nullptr) return std::make_unique<UnloadedSink>(why);
  return module->make(value, settings);
}

std::string refusal_from_module(const std::string& file, const char* option,
                                const std::string& value, const SinkSettings& settings) {
  std::string why;
  const OutputModule* module = output_module(file, why);
  if (module == nullptr) return std::string(option) + ": " + why;
  return module->refusal != nullptr ? module->refusal(value, settings) : "";
}

}  // namespace record
