// What asking the video BIOS about itself costs: vbe_open, one vbe_get_mode_info per listed
// mode and vbe_close, on the built-in BIOS and on a VGA BIOS ROM image run on the emulated
// CPU, in the same run. The ROM's image may be named as the first argument.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "pc/machine.h"
#include "pc/rom_video_bios.h"
#include "vbe/vbe.h"

namespace {

std::string rom_image = "/usr/share/seabios/vgabios-stdvga.bin";

void open_and_read_every_mode(benchmark::State& state, const pc::VideoBiosChoice& bios) {
  if (!bios.builtin() && access(bios.rom_image_path().c_str(), R_OK) != 0) {
    state.SkipWithError(("no VGA BIOS ROM image at " + bios.rom_image_path()).c_str());
    return;
  }
  pc::MachineConfig config;
  config.video.bios = bios;
  pc::Machine machine(std::move(config));
  const uint64_t instructions = machine.rom_bios() ? machine.rom_bios()->instructions() : 0;
  uint32_t modes = 0;
  for (auto _ : state) {
    vbe_open();
    VbeInfoBlock info;
    vbe_copy_controller_info(&info);
    modes = 0;
    for (uint16_t mode; (mode = vbe_mode_list_entry(info.VideoModePtr, modes)) != VBE_NO_MODE;) {
      ModeInfoBlock block;
      vbe_get_mode_info(mode, &block);
      benchmark::DoNotOptimize(block);
      ++modes;
    }
    vbe_close();
  }
  state.counters["modes"] = modes;
  if (machine.rom_bios()) {
    state.counters["instructions"] =
        benchmark::Counter(static_cast<double>(machine.rom_bios()->instructions() - instructions),
                           benchmark::Counter::kAvgIterations);
  }
}

void builtin_bios(benchmark::State& state) { open_and_read_every_mode(state, {}); }
void rom_bios(benchmark::State& state) {
  open_and_read_every_mode(state, pc::VideoBiosChoice::rom_image(rom_image));
}

BENCHMARK(builtin_bios)->Unit(benchmark::kMicrosecond);
BENCHMARK(rom_bios)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 1) rom_image = argv[1];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
