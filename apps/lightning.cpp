// The lightning demo on the emulated PC, shown by the front-end its options pick. The
// options are the PC's: like the DOS program it is, the demo takes none and ignores its
// command line.
#include "apps/pc_options.h"
#include "demo/run.h"
#include "pc/machine.h"

int main(int argc, char** argv) {
  pc::MachineConfig config;
  if (const std::optional<int> ended = apps::configure_pc(apps::kLightning, argc, argv, config)) {
    return *ended;
  }
  pc::Machine machine(std::move(config));
  const int status = demo_main();
  return machine.finish(status);
}
