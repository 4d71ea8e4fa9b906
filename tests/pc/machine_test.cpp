// The machine and the seam: one current machine, interrupts raised through dos_int386x and
// reflected to real mode, handlers a test installs, the heap, and the end of the process.
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dos/dos.h"
#include "front_end_slot.h"

namespace {

using pc::TraceEntry;

// Virtual time and a recorded trace, for tests that look at interrupts or need no real clock. The
// config names no front-end; a test that wants its own installs it before the machine is built.
pc::MachineConfig traced() {
  pc::MachineConfig c;
  c.clock = pc::ClockKind::virtual_time;
  c.trace = true;
  return c;
}

// Counts what the machine tells its front-end.
class WatchingFrontEnd : public pc::NullFrontEnd {
 public:
  // The counter belongs to the test, so it can still be read after the machine has destroyed the
  // front-end.
  explicit WatchingFrontEnd(int* detaches) : detaches_(detaches) {}
  void detach() override { ++*detaches_; }

 private:
  int* detaches_;
};

// Follows one register image through dos_int386x: into the handler's registers, changed there, and
// back into the caller's structures.
TEST(MachineTest, InterruptsReachTheirHandlersWithTheRegisterImage) {
  pc::Machine machine(traced());
  pc::CpuRegisters seen;
  machine.set_protected_handler(0x21, [&](pc::CpuRegisters& r) {
    seen = r;
    r.eax = 0xA, r.ebx = 0xB, r.ecx = 0xC, r.edx = 0xD, r.esi = 0xE, r.edi = 0xF;
    r.es = 0x1F, r.ds = 0x2F;
    r.set_carry(true);
  });
  // The last field is the carry result. It starts as junk so that a call which failed to write it
  // would show.
  HostRegisters regs{1, 2, 3, 4, 5, 6, 0x12345678};
  HostSegments segs{0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
  dos_int386x(0x21, &regs, &segs);

  EXPECT_EQ(seen.eax, 1u);
  EXPECT_EQ(seen.edi, 6u);
  EXPECT_EQ(seen.es, 0x10u);
  EXPECT_EQ(seen.ds, 0x40u);
  EXPECT_EQ(seen.fs, 0u);  // only ES and DS are loaded
  // The junk carry is not passed in: the handler starts with clear flags.
  EXPECT_EQ(seen.flags, 0u);
  // A set carry comes back as all ones, not 1. Comparing the whole structure covers that field as
  // well as the six registers.
  const HostRegisters want{0xA, 0xB, 0xC, 0xD, 0xE, 0xF, 0xFFFFFFFF};
  EXPECT_EQ(std::memcmp(&regs, &want, sizeof regs), 0);
  EXPECT_EQ(segs.es, 0x1Fu);
  EXPECT_EQ(segs.ds, 0x2Fu);
  // Only ES and DS are copied back; the others keep what the caller put there.
  EXPECT_EQ(segs.cs, 0x20u);
  EXPECT_EQ(segs.fs, 0x50u);

  // Installing a handler replaces the previous one. The carry is still all ones from the first
  // call, so zero proves it was written again.
  machine.set_protected_handler(0x21, [](pc::CpuRegisters& r) { r.set_carry(false); });
  dos_int386x(0x21, &regs, &segs);
  EXPECT_EQ(regs.carry, 0u);
}

TEST(MachineTest, ADirectInterruptIsReflectedToRealModeAndTracedOnce) {
  pc::Machine machine(traced());
  pc::CpuRegisters seen;
  machine.set_real_mode_handler(0x10, [&](pc::CpuRegisters& r) {
    seen = r;
    r.set_al(0x30);
  });
  HostRegisters regs{0x0013, 7, 0, 0, 0, 0, 0};
  HostSegments segs{};
  // A protected-mode selector means nothing as a real-mode segment, so the handler must see zero
  // instead, while the caller gets its selectors back untouched.
  segs.es = segs.ds = dos_data_selector();
  dos_int386x(0x10, &regs, &segs);

  EXPECT_EQ(seen.eax, 0x0013u);
  EXPECT_EQ(seen.ebx, 7u);
  EXPECT_EQ(seen.es, 0u);  // real-mode segments start at zero
  EXPECT_EQ(seen.ds, 0u);
  // Only AL was replaced: 0013h becomes 0030h, with AH still zero.
  EXPECT_EQ(regs.eax, 0x0030u);
  EXPECT_EQ(segs.es, dos_data_selector());
  // The call passes through both the protected and the real-mode side but leaves a single entry,
  // marked as the program's own.
  ASSERT_EQ(machine.trace().entries().size(), 1u);
  EXPECT_EQ(machine.trace().entries()[0].kind, TraceEntry::Kind::program);
  EXPECT_EQ(machine.trace().entries()[0].out.ax(), 0x0030u);

  // A vector without a handler returns at once, the registers unchanged.
  HostRegisters other{0x1111, 0x2222, 0, 0, 0, 0, 0};
  dos_int386x(0x77, &other, &segs);
  EXPECT_EQ(other.eax, 0x1111u);
  EXPECT_EQ(other.ebx, 0x2222u);
  EXPECT_EQ(other.carry, 0u);
}

TEST(MachineTest, ATestCanChainToTheHost) {
  pc::Machine machine(traced());
  int calls = 0;
  // The capture copies the host's handler before the new one takes its place. Looked up inside the
  // lambda instead, it would find the lambda itself and recurse without end.
  machine.set_protected_handler(
      0x31, [&calls, host = machine.protected_handler(0x31)](pc::CpuRegisters& r) {
        ++calls;
        host(r);
      });
  // DPMI function 0100h allocates DOS memory, here 16 paragraphs or 256 bytes. The block counted
  // below shows that the host's handler really ran.
  HostRegisters regs{0x0100, 16, 0, 0, 0, 0, 0};
  HostSegments segs{};
  dos_int386x(0x31, &regs, &segs);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(regs.carry, 0u);
  EXPECT_EQ(machine.dpmi().dos_blocks().size(), 1u);
}

TEST(MachineTest, TheTraceIsOffByDefault) {
  pc::Machine machine{pc::MachineConfig{}};
  HostRegisters regs{0x0400, 0, 0, 0, 0, 0, 0};
  HostSegments segs{};
  dos_int386x(0x31, &regs, &segs);
  EXPECT_TRUE(machine.trace().entries().empty());
}

TEST(MachineTest, FlatAddressesArePointers) {
  pc::Machine machine(traced());
  // Linear address 0 and the null pointer stand for each other in both directions.
  EXPECT_EQ(dos_flat(0), nullptr);
  EXPECT_EQ(dos_linear(nullptr), 0u);
  EXPECT_EQ(dos_flat(0xA0000), pc::FlatMemory::at(0xA0000));
  void* block = dos_malloc(153600);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(dos_linear(block) % 16, 0u);
  EXPECT_EQ(dos_flat(dos_linear(block)), block);
  dos_free(block);
  dos_free(nullptr);
  EXPECT_EQ(machine.memory().heap_blocks(), 0u);

  // A request that cannot fit returns null rather than stopping the PC, and the error text gives
  // the size in decimal.
  EXPECT_EQ(dos_malloc(0xFFFFFFFFu), nullptr);
  EXPECT_NE(std::string(dos_last_error()).find("4294967295 bytes"), std::string::npos);
}

TEST(MachineTest, FinishDetachesOnceAndReturnsTheStatus) {
  int detaches = 0;
  {
    pc::MachineConfig c;
    install_front_end<WatchingFrontEnd>(c, &detaches);
    pc::Machine machine(std::move(c));
    EXPECT_EQ(&pc::Machine::current(), &machine);
    // Each call returns the status it was given, but only the first detaches the front-end.
    EXPECT_EQ(machine.finish(3), 3);
    EXPECT_EQ(machine.finish(4), 4);
    EXPECT_EQ(detaches, 1);
  }
  // Destroying a finished machine must not detach a second time.
  EXPECT_EQ(detaches, 1);
  EXPECT_EQ(pc::Machine::current_or_null(), nullptr);
  pc::Machine again{pc::MachineConfig{}};  // one after the other is fine
  EXPECT_EQ(&pc::Machine::current(), &again);
}

// Gives a terminal back, as a real front-end would, and says so.
class TerminalFrontEnd : public pc::NullFrontEnd {
 public:
  // Written to stderr because that is the stream EXPECT_EXIT matches against.
  void detach() override { std::fputs("terminal restored\n", stderr); }
};

TEST(MachineDeathTest, AStopGivesTheFrontEndBackBeforeItSpeaks) {
  pc::MachineConfig c;
  install_front_end<TerminalFrontEnd>(c);
  pc::Machine machine(std::move(c));
  // A stack variable of a 64-bit process lies above 4 GiB, so it has no 32-bit linear address. The
  // expected text spans both messages, which fixes their order: the terminal comes back first, or
  // the message could be lost with the screen.
  int local = 0;
  EXPECT_EXIT(dos_linear(&local), testing::ExitedWithCode(70),
              "terminal restored\npc: the program asked the linear address");
}

TEST(MachineDeathTest, MisuseStopsThePcClearly) {
  // This check has to come before the machine below is built. Each EXPECT_EXIT statement runs in a
  // child process, so the stop ends the child and the test carries on with its own machine.
  EXPECT_EXIT(dos_kbhit(), testing::ExitedWithCode(70), "pc: .*no machine is running");
  pc::Machine machine(traced());
  EXPECT_EXIT(pc::Machine{pc::MachineConfig{}}, testing::ExitedWithCode(70),
              "pc: a second machine was built");
  int local = 0;
  EXPECT_EXIT(dos_linear(&local), testing::ExitedWithCode(70), "outside the flat 4 GiB");
  void* block = dos_malloc(16);
  dos_free(block);
  // The first free happened in the test's own process; the child starts with the block already
  // gone and stops on the second.
  EXPECT_EXIT(dos_free(block), testing::ExitedWithCode(70), "no heap block");
}

}  // namespace
