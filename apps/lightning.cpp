// The lightning demo on the emulated PC, shown by the front-end its environment picks.
// Like the DOS program it is, it takes no options and ignores its command line.
#include "demo/run.h"
#include "front/environment.h"
#include "pc/machine.h"

int main() {
  pc::MachineConfig config;
  if (!front::configure_from_environment(config, "lightning — any key ends")) {
    return front::kBadSettingStatus;
  }
  pc::Machine machine(std::move(config));
  const int status = demo_main();
  return machine.finish(status);
}
