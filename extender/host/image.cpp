// Reading the linked executable: its ELF header and section headers, every allocated
// section laid out from the link address, the symbol table for what was left undefined,
// and the relocation sections that the link kept for the allocated ones.
#include "extender/host/image.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <set>

#include "extender/boot.h"

namespace dos_image {

namespace {

constexpr uint32_t kSectionNull = 0, kSectionProgbits = 1, kSectionSymtab = 2, kSectionNobits = 8,
                   kSectionRel = 9, kSectionRela = 4, kSectionInitArray = 14,
                   kSectionFiniArray = 15, kSectionPreinitArray = 16;
constexpr uint32_t kFlagAlloc = 0x2, kFlagTls = 0x400;
constexpr uint16_t kUndefined = 0, kAbsolute = 0xFFF1;
constexpr uint32_t kRelocNone = 0, kReloc32 = 1, kRelocPc32 = 2, kRelocPlt32 = 4;

struct Section {
  std::string name;
  uint32_t type, flags, address, offset, size, link, info, entry_size;
};

struct Symbol {
  std::string name;
  uint32_t value;
  uint16_t section;
  uint8_t binding;
};

// Little-endian reads that fail, rather than read past the end, on a short file.
struct Reader {
  const std::vector<uint8_t>& bytes;
  bool ok = true;

  uint32_t word(uint64_t at, int size) {
    if (at + static_cast<uint64_t>(size) > bytes.size()) {
      ok = false;
      return 0;
    }
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | bytes[at + static_cast<uint64_t>(i)];
    return v;
  }
  uint32_t u32(uint64_t at) { return word(at, 4); }
  uint16_t u16(uint64_t at) { return static_cast<uint16_t>(word(at, 2)); }

  std::string text(uint64_t at) {
    std::string s;
    while (at < bytes.size() && bytes[at] != 0) s += static_cast<char>(bytes[at++]);
    if (at >= bytes.size()) ok = false;
    return s;
  }
};

// The relocation types that only position-independent code has: through the global offset
// table, which nothing builds on DOS.
std::string relocation_name(uint32_t type) {
  switch (type) {
    case 3:
      return " (R_386_GOT32)";
    case 9:
      return " (R_386_GOTOFF)";
    case 10:
      return " (R_386_GOTPC)";
    case 43:
      return " (R_386_GOT32X)";
    default:
      return "";
  }
}

std::string relocation_advice(uint32_t type) {
  return relocation_name(type).empty() ? "the stub moves only 32-bit addresses"
                                       : "position-independent code: build it with -fno-pic";
}

bool is_division_helper(const std::string& name) {
  static const std::set<std::string> helpers = {"__udivdi3", "__divdi3",     "__umoddi3",
                                                "__moddi3",  "__udivmoddi4", "__divmoddi4"};
  return helpers.contains(name);
}

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(v));
  return text;
}

class ElfReader {
 public:
  explicit ElfReader(const std::vector<uint8_t>& elf) : in_{elf} {}

  bool read(Image& image, std::string& error) {
    if (!read_headers()) {
      error = "not a linked i386 ELF executable\n";
      return false;
    }
    check_sections();
    read_symbols();
    for (const Symbol& s : symbols_) {
      if (s.section != kUndefined || s.name.empty()) continue;
      if (is_division_helper(s.name)) {
        errors_ += s.name +
                   " is a 64-bit division helper, which the DOS build does not have: "
                   "divide and take remainders of 32-bit numbers\n";
      } else {
        errors_ += "undefined symbol " + s.name + "\n";
      }
    }
    if (errors_.empty()) lay_out(image);
    if (errors_.empty()) read_relocations(image);
    error = errors_;
    return errors_.empty();
  }

 private:
  bool read_headers() {
    const std::vector<uint8_t>& b = in_.bytes;
    if (b.size() < 52 ||
        std::memcmp(b.data(),
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        b[4] != 1 || b[5] != 1 || in_.u16(16) != 2 || in_.u16(18) != 3) {
      return false;
    }
    entry_ = in_.u32(24);
    const uint32_t table = in_.u32(32);
    const uint16_t entry_size = in_.u16(46), count = in_.u16(48), names = in_.u16(50);
    if (entry_size != 40 || names >= count) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t at = table + uint64_t{i} * 40;
      sections_.push_back(Section{"", in_.u32(at + 4), in_.u32(at + 8), in_.u32(at + 12),
                                  in_.u32(at + 16), in_.u32(at + 20), in_.u32(at + 24),
                                  in_.u32(at + 28), in_.u32(at + 36)});
      name_offsets_.push_back(in_.u32(at));
    }
    const Section& strings = sections_[names];
    for (size_t i = 0; i < sections_.size(); ++i) {
      sections_[i].name = in_.text(uint64_t{strings.offset} + name_offsets_[i]);
    }
    return in_.ok;
  }

  void check_sections() {
    for (const Section& s : sections_) {
      if (!(s.flags & kFlagAlloc) || s.size == 0) continue;
      const bool constructors = s.type == kSectionInitArray || s.type == kSectionPreinitArray ||
                                s.name.starts_with(".init_array") || s.name.starts_with(".ctors");
      const bool destructors = s.type == kSectionFiniArray || s.name.starts_with(".fini_array") ||
                               s.name.starts_with(".dtors");
      if (constructors) {
        errors_ += "static constructors (" + s.name +
                   "): the DOS runtime runs none; give module records constant initialisers\n";
      } else if (destructors) {
        errors_ += "static destructors (" + s.name + "): the DOS runtime runs none\n";
      } else if (s.flags & kFlagTls) {
        errors_ += "thread-local data (" + s.name + "): DOS has no threads to give it\n";
      } else if (s.type == kSectionRel || s.type == kSectionRela) {
        errors_ += "dynamic relocations (" + s.name + "): link the program statically\n";
      }
    }
  }

  void read_symbols() {
    for (const Section& s : sections_) {
      if (s.type != kSectionSymtab || s.link >= sections_.size()) continue;
      const Section& names = sections_[s.link];
      for (uint64_t at = s.offset; at + 16 <= uint64_t{s.offset} + s.size; at += 16) {
        Symbol sym;
        sym.name = in_.text(uint64_t{names.offset} + in_.u32(at));
        sym.value = in_.u32(at + 4);
        sym.binding = static_cast<uint8_t>(in_.word(at + 12, 1) >> 4);
        sym.section = in_.u16(at + 14);
        symbols_.push_back(sym);
      }
    }
    if (!in_.ok) errors_ += "its symbol table runs past the end of the file\n";
  }

  // The allocated sections from the link address: the bytes up to the end of the last one
  // that has contents, the memory up to the end of the last of all.
  void lay_out(Image& image) {
    uint32_t base = UINT32_MAX, bytes_end = 0, memory_end = 0;
    for (const Section& s : sections_) {
      if (!(s.flags & kFlagAlloc) || s.type == kSectionNull || s.size == 0) continue;
      base = std::min(base, s.address);
      memory_end = std::max(memory_end, s.address + s.size);
      if (s.type != kSectionNobits) bytes_end = std::max(bytes_end, s.address + s.size);
    }
    if (base == UINT32_MAX) {
      errors_ += "it has no code\n";
      return;
    }
    image.base = base;
    image.entry = entry_ - base;
    image.memory_size = (memory_end - base + 15) & ~15u;
    image.bytes.assign(bytes_end - base, 0);
    for (const Section& s : sections_) {
      if (!(s.flags & kFlagAlloc) || s.type == kSectionNobits || s.size == 0) continue;
      if (uint64_t{s.offset} + s.size > in_.bytes.size()) {
        errors_ += "section " + s.name + " runs past the end of the file\n";
        return;
      }
      std::copy_n(in_.bytes.begin() + s.offset, s.size, image.bytes.begin() + (s.address - base));
    }
    if (entry_ < base || entry_ >= bytes_end) errors_ += "its entry lies outside its code\n";
  }

  // Every R_386_32 against something that moves with the program is a word to relocate;
  // PC-relative ones move with it as they are.
  void read_relocations(Image& image) {
    for (const Section& r : sections_) {
      if (r.type == kSectionRela && r.info < sections_.size() &&
          (sections_[r.info].flags & kFlagAlloc)) {
        errors_ += "relocations with addends (" + r.name + ") are not i386's\n";
        continue;
      }
      if (r.type != kSectionRel || r.info >= sections_.size()) continue;
      const Section& target = sections_[r.info];
      if (!(target.flags & kFlagAlloc)) continue;  // debug information
      for (uint64_t at = r.offset; at + 8 <= uint64_t{r.offset} + r.size; at += 8) {
        const uint32_t where = in_.u32(at), info = in_.u32(at + 4);
        const uint32_t type = info & 0xFF, symbol = info >> 8;
        const bool absolute = symbol < symbols_.size() && symbols_[symbol].section == kAbsolute;
        if (type == kRelocNone) continue;
        if (type == kRelocPc32 || type == kRelocPlt32) {
          if (absolute) {
            errors_ += "a relative reference at " + hex(where) + " to the fixed address " +
                       hex(symbols_[symbol].value) + " cannot move with the program\n";
          }
          continue;
        }
        if (type != kReloc32) {
          errors_ += "relocation type " + std::to_string(type) + relocation_name(type) + " at " +
                     hex(where) + " in " + target.name + ": " + relocation_advice(type) + "\n";
          continue;
        }
        if (absolute) continue;  // a fixed number, not an address in the program
        if (where < image.base || where - image.base + 4 > image.bytes.size()) {
          errors_ += "a relocation at " + hex(where) + " lies outside the program's bytes\n";
          continue;
        }
        image.relocations.push_back(where - image.base);
      }
    }
    if (!in_.ok) errors_ += "its relocations run past the end of the file\n";
    std::sort(image.relocations.begin(), image.relocations.end());
  }

  Reader in_;
  uint32_t entry_ = 0;
  std::vector<Section> sections_;
  std::vector<uint32_t> name_offsets_;
  std::vector<Symbol> symbols_;
  std::string errors_;
};

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A little-endian 32-bit word at `at`, as the stub reads it.
void put32_at(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

bool read_elf(const std::vector<uint8_t>& elf, Image& image, std::string& error) {
  image = Image{};
  return ElfReader(elf).read(image, error);
}

std::vector<uint8_t> payload(const Image& image) {
  using Header = ExtenderPayloadHeader;
  std::vector<uint8_t> out(sizeof(Header) + image.bytes.size(), 0);
  uint8_t* header = out.data();
  std::memcpy(header + offsetof(Header, magic), "DXP1", sizeof Header::magic);
  put32_at(header + offsetof(Header, bytes), static_cast<uint32_t>(image.bytes.size()));
  put32_at(header + offsetof(Header, memory), image.memory_size);
  put32_at(header + offsetof(Header, entry), image.entry);
  put32_at(header + offsetof(Header, relocations), static_cast<uint32_t>(image.relocations.size()));
  std::copy(image.bytes.begin(), image.bytes.end(), out.begin() + sizeof(Header));
  uint32_t previous = 0;
  for (uint32_t r : image.relocations) {
    const uint32_t step = r - previous;
    if (step == 0 || step > 0xFFFF) {
      put16(out, 0);
      put32(out, r);
    } else {
      put16(out, step);
    }
    previous = r;
  }
  return out;
}

std::vector<uint8_t> loaded_at(const Image& image, uint32_t load) {
  std::vector<uint8_t> bytes = image.bytes;
  const uint32_t delta = load - image.base;
  for (uint32_t r : image.relocations) {
    uint32_t word;
    std::memcpy(&word, bytes.data() + r, 4);
    word += delta;
    std::memcpy(bytes.data() + r, &word, 4);
  }
  return bytes;
}

}  // namespace dos_image
