// The lightning demo on the emulated PC, shown by the front-end its options pick.
// Like the DOS program it is, it takes no options and ignores its command line.
#include "apps/pc_options.h"
#include "demo/run.h"
#include "pc/exit_status.h"
#include "pc/machine.h"

int main() {
  pc::MachineConfig config;
  if (!apps::configure_from_environment(config, "lightning — any key ends")) {
    return pc::exit_status::kBadSetting;
  }
  pc::Machine machine(std::move(config));
  const int status = demo_main();
  return machine.finish(status);
}
