// dos/dos.h over the current machine: what the program's calls become in the emulated PC.
#include <cstdarg>
#include <cstdint>

#include "crt/registers.h"
#include "dos/dos.h"
#include "pc/machine.h"
#include "process/fatal.h"

using pc::Machine;

// The registers go into a local copy that the handler works on, and the results are read back from
// that same copy, so changes the handler makes to ES and DS reach the caller too. Carry is handed
// to crt_registers_out separately.
void dos_int386x(uint8_t vector, HostRegisters* regs, HostSegments* segs) {
  pc::CpuRegisters cpu;
  crt_registers_in(cpu, *regs);
  cpu.es = segs->es, cpu.ds = segs->ds;
  Machine::current().raise(vector, cpu);
  crt_registers_out(*regs, cpu, cpu.carry());
  segs->es = cpu.es, segs->ds = cpu.ds;
}

uint16_t dos_data_selector(void) { return Machine::current().dpmi().data_selector(); }

void* dos_flat(uint32_t linear) { return reinterpret_cast<void*>(static_cast<uintptr_t>(linear)); }

// The inverse of dos_flat. A null pointer gives 0, which is how trace_heap shows a refused
// allocation.
uint32_t dos_linear(const void* pointer) {
  const auto address = reinterpret_cast<uintptr_t>(pointer);
  // Host pointers may be wider than 32 bits. Without this check the cast below would cut off the
  // high bits and name a different address without a word.
  if (address > UINT32_MAX) {
    process::fatal(
        "the program asked the linear address of %p, which lies outside the flat 4 GiB "
        "address space (a local variable on the host's stack?)",
        pointer);
  }
  return static_cast<uint32_t>(address);
}

namespace {

// A heap request is no interrupt, so its vector is 0 and only EAX carries a value each way. With
// tracing off, record() drops the entry.
void trace_heap(pc::TraceEntry::Kind kind, uint32_t in, uint32_t out) {
  pc::TraceEntry entry{kind, 0, {}, {}};
  entry.in.eax = in;
  entry.out.eax = out;
  Machine::current().trace().record(entry);
}

}  // namespace

void* dos_malloc(uint32_t size) {
  Machine& machine = Machine::current();
  void* block = machine.memory().allocate(size);
  // Only a refusal replaces the message behind dos_last_error(); a successful allocation leaves an
  // earlier one standing.
  if (block == nullptr) machine.runtime().set_last_error(machine.memory().last_error());
  trace_heap(pc::TraceEntry::Kind::allocate, size, dos_linear(block));
  return block;
}

void dos_free(void* block) {
  // Freeing null does nothing, as in C, and leaves no trace entry.
  if (block == nullptr) return;
  if (!Machine::current().memory().release(block)) {
    process::fatal("the program freed %p, which is no heap block (freed twice?)", block);
  }
  // Recorded only once the release has succeeded. The block's address is used here as a number;
  // its memory is no longer touched.
  trace_heap(pc::TraceEntry::Kind::release, dos_linear(block), 0);
}

DosFile* dos_stdout(void) { return Machine::current().runtime().standard_output(); }
DosFile* dos_stderr(void) { return Machine::current().runtime().standard_error(); }

DosFile* dos_fopen(const char* name, const char* mode) {
  return Machine::current().runtime().open(name, mode);
}

const char* dos_last_error(void) { return Machine::current().runtime().last_error(); }

int dos_fprintf(DosFile* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = Machine::current().runtime().print(file, format, args);
  va_end(args);
  return n;
}

int dos_printf(const char* format, ...) {
  pc::Runtime& runtime = Machine::current().runtime();
  va_list args;
  va_start(args, format);
  const int n = runtime.print(runtime.standard_output(), format, args);
  va_end(args);
  return n;
}

int dos_fflush(DosFile* file) { return Machine::current().runtime().flush(file); }
int dos_fclose(DosFile* file) { return Machine::current().runtime().close(file); }

int dos_kbhit(void) {
  Machine& machine = Machine::current();
  // The front end gets a turn before the keyboard is asked, so a program that polls in a loop
  // keeps it serviced.
  machine.front_end().service();
  return machine.keyboard().key_waiting() ? 1 : 0;
}

int dos_getch(void) {
  Machine& machine = Machine::current();
  // Serviced once even when a key is already waiting. The loop then tests again after each wait,
  // so a wait that ends without a key does no harm.
  machine.front_end().service();
  while (!machine.keyboard().key_waiting()) machine.front_end().wait_for_key();
  return machine.keyboard().read_code();
}

void dos_delay(uint32_t ms) {
  Machine& machine = Machine::current();
  machine.front_end().delay(ms);
  // Told after the delay is over, so the key source learns of the wait once it has passed.
  machine.keyboard().source().program_waited();
}
