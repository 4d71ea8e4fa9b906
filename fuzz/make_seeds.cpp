// Writes the seed corpora: for fuzz_vbe, runs of the harness in which the built-in BIOS
// answers every call, recorded as the harness reads its input; for fuzz_rom, small
// handlers of every kind a ROM may run (returns, loops, faults, debug output).
// Usage: make_seeds VBE_DIR ROM_DIR.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_pc.h"
#include "process/exit_status.h"

namespace {

struct Seed {
  const char* name;
  // What the harness reads itself, in order: refusals, plan, the count of placed data,
  // then the mode to set, its flags, a bank, a display start, a scan line, a DAC width.
  std::vector<uint8_t> choices;
  // Bytes of the recorded tape changed afterwards: {offset, value}.
  std::vector<std::pair<size_t, uint8_t>> changes = {};
};

// Where the tape holds the VbeInfoBlock's TotalMemory: after the three header bytes,
// 4F00h's status word and its redirection byte.
constexpr size_t kTotalMemory = 3 + 2 + 1 + 18;

bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fclose(file) != 0) {
    std::perror(path.c_str());
    return false;
  }
  std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  return true;
}

// fuzz_rom's input: three calls' AX, BX, CX, DX and DI, the ROM's size in 512-byte blocks
// less one, then the handler's code.
std::vector<uint8_t> rom_seed(const std::vector<uint16_t>& calls,
                              const std::vector<uint8_t>& code) {
  std::vector<uint8_t> seed;
  for (size_t i = 0; i < 15; ++i) {
    const uint16_t word = i < calls.size() ? calls[i] : 0;
    seed.push_back(static_cast<uint8_t>(word));
    seed.push_back(static_cast<uint8_t>(word >> 8));
  }
  seed.push_back(1);
  seed.insert(seed.end(), code.begin(), code.end());
  return seed;
}

const std::vector<uint16_t> kVbeCalls = {0x4F00, 0,     0,      0,      0, 0x4F01, 0, 0x0101,
                                         0,      0x200, 0x4F02, 0x4101, 0, 0,      0};

struct RomSeed {
  const char* name;
  std::vector<uint8_t> code;
};

const RomSeed kRomSeeds[] = {
    {"returns-success", {0xB8, 0x4F, 0x00, 0xCF}},  // MOV AX, 004Fh; IRET
    // MOV DWORD ES:[DI], "VESA"; MOV AX, 004Fh; IRET
    {"signs-the-block", {0x26, 0x66, 0xC7, 0x05, 'V', 'E', 'S', 'A', 0xB8, 0x4F, 0x00, 0xCF}},
    {"runs-away", {0xEB, 0xFE}},                            // JMP $
    {"counts-down", {0xB9, 0xE8, 0x03, 0xE2, 0xFE, 0xCF}},  // MOV CX, 1000; LOOP $; IRET
    {"invalid-opcode", {0x0F, 0x0B}},                       // UD2
    {"halts", {0xF4, 0xCF}},                                // HLT; IRET
    // MOV DX, 0402h; MOV AL, '*'; MOV CX, FFFFh; OUT DX, AL; LOOP back; IRET
    {"debug-output", {0xBA, 0x02, 0x04, 0xB0, 0x2A, 0xB9, 0xFF, 0xFF, 0xEE, 0xE2, 0xFD, 0xCF}},
    // INT 15h (nothing installed); PUSHF; POP BX; IRET
    {"unknown-interrupt", {0xCD, 0x15, 0x9C, 0x5B, 0xCF}},
    // INT 10h from inside (the ROM calls itself without end)
    {"recurses", {0xCD, 0x10, 0xCF}},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s VBE_DIR ROM_DIR\n", argv[0]);
    return process::exit_status::kBadSetting;
  }
  const std::string dir = std::filesystem::absolute(argv[1]);  // the harness moves elsewhere
  // Mode 152h is the built-in BIOS's 320x240x16, 101h its 640x480x8.
  const std::vector<uint8_t> linear = {0x52, 0x01, 3, 0, 0, 0, 0, 0, 0, 0x40, 0x01, 8};
  const std::vector<uint8_t> windowed = {0x01, 0x01, 2, 3, 0, 8, 0, 16, 0, 0x00, 0x04, 6};
  auto with = [](std::vector<uint8_t> head, const std::vector<uint8_t>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const Seed seeds[] = {
      {"module-and-run", with({0x00, 0x03 | 2 << 2, 0}, linear)},
      {"windowed-module", with({0x00, 0x01, 0}, windowed)},
      {"run-frames", {0x00, 0x02 | 3 << 2, 0}},
      {"mapping-refused", with({0x08, 0x03 | 1 << 2, 0}, linear)},
      {"blocks-refused", with({0x01, 0x03, 0}, linear)},
      {"small-memory", with({0x00, 0x03 | 1 << 2, 0}, linear), {{kTotalMemory, 1}}},
  };
  for (const Seed& seed : seeds) {
    std::vector<uint8_t> tape;
    fuzz::Answers recording(seed.choices, &tape);
    fuzz::run_harness(recording, pc::VideoConfig{});
    for (const auto& [offset, value] : seed.changes) tape.at(offset) = value;
    if (!write(dir + "/" + seed.name, tape)) return process::exit_status::kFailure;
  }
  const std::string rom_dir = std::filesystem::absolute(argv[2]);
  for (const RomSeed& seed : kRomSeeds) {
    if (!write(rom_dir + "/" + seed.name, rom_seed(kVbeCalls, seed.code)))
      return process::exit_status::kFailure;
  }
  return 0;
}
