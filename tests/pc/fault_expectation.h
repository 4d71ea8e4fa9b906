// Expecting a memory fault at an exact address. The statement runs in a death-test child
// that catches SIGSEGV and SIGBUS itself and names the faulting address, so the check is
// the same natively and under the sanitizers.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace fault_expectation {

inline constexpr int kFaultExit = 99;

inline void report_fault(int, siginfo_t* info, void*) {
  // Only async-signal-safe calls here: the address in hex by hand, then write and _exit.
  char line[] = "fault at 0x0000000000000000\n";
  auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (int i = 26; i >= 11; --i, address >>= 4) line[i] = "0123456789abcdef"[address & 15];
  (void)!write(STDERR_FILENO, line, sizeof line - 1);
  _exit(kFaultExit);
}

inline void catch_faults() {
  struct sigaction action = {};
  action.sa_sigaction = report_fault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
  sigaction(SIGBUS, &action, nullptr);
}

inline std::string fault_message(uintptr_t address) {
  char text[40];
  std::snprintf(text, sizeof text, "fault at 0x%016lx", static_cast<unsigned long>(address));
  return text;
}

// The address goes through a volatile so the compiler neither folds the access away nor
// reasons about the constant pointer.
inline uint8_t read_byte(uintptr_t address) {
  volatile uintptr_t at = address;
  return *reinterpret_cast<volatile uint8_t*>(at);
}
inline void write_byte(uintptr_t address, uint8_t value) {
  volatile uintptr_t at = address;
  *reinterpret_cast<volatile uint8_t*>(at) = value;
}

}  // namespace fault_expectation

// The statement must fault at `address` (a byte access there, or any access that touches it).
#define EXPECT_FAULT_AT(statement, address)                   \
  EXPECT_EXIT(                                                \
      {                                                       \
        fault_expectation::catch_faults();                    \
        statement;                                            \
        _exit(0);                                             \
      },                                                      \
      testing::ExitedWithCode(fault_expectation::kFaultExit), \
      fault_expectation::fault_message(static_cast<uintptr_t>(address)))
