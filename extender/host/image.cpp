// Reading the linked executable: its ELF header and section headers, every allocated
// section laid out from the link address, the symbol table for what was left undefined,
// and the relocation sections that the link kept for the allocated ones.
#include "extender/host/image.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>

#include "extender/boot.h"

namespace dos_image {

namespace {

constexpr uint32_t kSectionNull = 0, kSectionSymtab = 2, kSectionNobits = 8, kSectionRel = 9,
                   kSectionRela = 4, kSectionInitArray = 14, kSectionFiniArray = 15,
                   kSectionPreinitArray = 16;
constexpr uint32_t kFlagAlloc = 0x2, kFlagTls = 0x400;
constexpr uint16_t kUndefined = 0, kAbsolute = 0xFFF1;
constexpr uint32_t kRelocNone = 0, kReloc32 = 1, kRelocPc32 = 2, kRelocPlt32 = 4;
constexpr uint64_t kAddressSpace = uint64_t{1} << 32, kLoadable = 1 << 20;
// The reasons said for one file at the most, as a compiler stops at so many errors.
constexpr int kMostReasons = 20;

// Names are views into the file, which outlives the reading.
struct Section {
  std::string_view name;
  uint32_t type, flags, address, offset, size, link, info, entry_size;
};

struct Symbol {
  std::string_view name;
  uint32_t value;
  uint16_t section;
  uint8_t binding;
};

// Little-endian reads that fail, rather than read past the end, on a short file.
struct Reader {
  const std::vector<uint8_t>& bytes;
  bool ok = true;

  uint32_t word(uint64_t at, int size) {
    if (!holds(at, static_cast<uint64_t>(size))) return 0;
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | bytes[at + static_cast<uint64_t>(i)];
    return v;
  }
  uint32_t u32(uint64_t at) { return word(at, 4); }
  uint16_t u16(uint64_t at) { return static_cast<uint16_t>(word(at, 2)); }

  // Whether `size` bytes from `at` lie in the file (false also sets ok to false).
  bool holds(uint64_t at, uint64_t size) {
    if (at + size <= bytes.size()) return true;
    ok = false;
    return false;
  }

  std::string_view text(uint64_t at) {
    if (at >= bytes.size()) {
      ok = false;
      return {};
    }
    const char* start = reinterpret_cast<const char*>(bytes.data()) + at;
    const void* end = std::memchr(start, 0, bytes.size() - at);
    if (end == nullptr) ok = false;
    return {start, end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - start)
                                  : bytes.size() - at};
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

// A name from the file as a line may show it: printable ASCII as it is, any other byte
// (a line end, a terminal's escape) as \xNN.
std::string shown(std::string_view name) {
  std::string text;
  for (const char c : name) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      text += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
      text += escaped;
    }
  }
  return text;
}

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(v));
  return text;
}

// A section of the program's memory, laid out from the link address.
bool occupies_memory(const Section& s) {
  return (s.flags & kFlagAlloc) && s.type != kSectionNull && s.size != 0;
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
      const std::string name = shown(s.name);
      if (is_division_helper(std::string(s.name))) {
        refuse(name +
               " is a 64-bit division helper, which the DOS build does not have: "
               "divide and take remainders of 32-bit numbers");
      } else {
        refuse("undefined symbol " + name);
      }
    }
    if (errors_.empty()) lay_out(image);
    if (errors_.empty()) read_relocations(image);
    if (unsaid_ > 0) errors_ += "and " + std::to_string(unsaid_) + " more reasons\n";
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
    for (uint32_t i = 0; i < count && in_.ok; ++i) {
      const uint64_t at = table + uint64_t{i} * 40;
      sections_.push_back(Section{"", in_.u32(at + 4), in_.u32(at + 8), in_.u32(at + 12),
                                  in_.u32(at + 16), in_.u32(at + 20), in_.u32(at + 24),
                                  in_.u32(at + 28), in_.u32(at + 36)});
      name_offsets_.push_back(in_.u32(at));
    }
    if (!in_.ok) return false;
    const Section& strings = sections_.at(names);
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
      const std::string name = shown(s.name);
      if (constructors) {
        refuse("static constructors (" + name +
               "): the DOS runtime runs none; give module records constant initialisers");
      } else if (destructors) {
        refuse("static destructors (" + name + "): the DOS runtime runs none");
      } else if (s.flags & kFlagTls) {
        refuse("thread-local data (" + name + "): DOS has no threads to give it");
      } else if (s.type == kSectionRel || s.type == kSectionRela) {
        refuse("dynamic relocations (" + name + "): link the program statically");
      }
    }
  }

  // The one symbol table a file may have.
  void read_symbols() {
    bool read = false;
    for (const Section& s : sections_) {
      if (s.type != kSectionSymtab || s.link >= sections_.size()) continue;
      if (read) {
        refuse("it has more than one symbol table");
        return;
      }
      read = true;
      if (!in_.holds(s.offset, s.size)) break;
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
    if (!in_.ok) refuse("its symbol table runs past the end of the file");
  }

  // The allocated sections from the link address: the bytes up to the end of the last one
  // that has contents, the memory up to the end of the last of all.
  // A section may not run past 4 GiB, and the bytes must fit where DOS loads a program,
  // in the first MiB, with the stub.
  void lay_out(Image& image) {
    uint64_t base = UINT64_MAX, bytes_end = 0, memory_end = 0;
    for (const Section& s : sections_) {
      if (!occupies_memory(s)) continue;
      const uint64_t end = uint64_t{s.address} + s.size;
      if (end > kAddressSpace) {
        refuse("section " + shown(s.name) + " runs past the end of the 32-bit address space");
        return;
      }
      base = std::min(base, uint64_t{s.address});
      memory_end = std::max(memory_end, end);
      if (s.type != kSectionNobits) bytes_end = std::max(bytes_end, end);
    }
    if (base == UINT64_MAX) {
      refuse("it has no code");
      return;
    }
    if (bytes_end > base && bytes_end - base > kLoadable) {
      refuse("its code and data (" + std::to_string(bytes_end - base) +
             " bytes) are more than the 1 MiB that DOS loads a program into");
      return;
    }
    const uint64_t memory = (memory_end - base + 15) & ~uint64_t{15};
    if (memory > UINT32_MAX) {
      refuse("its memory runs past the end of the 32-bit address space");
      return;
    }
    image.base = static_cast<uint32_t>(base);
    image.entry = entry_ - image.base;
    image.memory_size = static_cast<uint32_t>(memory);
    image.bytes.assign(bytes_end > base ? bytes_end - base : 0, 0);
    for (const Section& s : sections_) {
      if (!occupies_memory(s) || s.type == kSectionNobits) continue;
      if (!in_.holds(s.offset, s.size)) {
        refuse("section " + shown(s.name) + " runs past the end of the file");
        return;
      }
      std::copy_n(in_.bytes.begin() + s.offset, s.size,
                  image.bytes.begin() + (s.address - image.base));
    }
    if (entry_ < base || entry_ >= bytes_end) refuse("its entry lies outside its code");
  }

  // Every R_386_32 against something that moves with the program is a word to relocate;
  // PC-relative ones move with it as they are.
  void read_relocations(Image& image) {
    for (const Section& r : sections_) {
      if (r.type == kSectionRela && r.info < sections_.size() &&
          (sections_[r.info].flags & kFlagAlloc)) {
        refuse("relocations with addends (" + shown(r.name) + ") are not i386's");
        continue;
      }
      if (r.type != kSectionRel || r.info >= sections_.size()) continue;
      const Section& target = sections_[r.info];
      if (!(target.flags & kFlagAlloc)) continue;  // debug information
      if (!in_.holds(r.offset, r.size)) break;
      for (uint64_t at = r.offset; at + 8 <= uint64_t{r.offset} + r.size; at += 8) {
        const uint32_t where = in_.u32(at), info = in_.u32(at + 4);
        const uint32_t type = info & 0xFF, symbol = info >> 8;
        const bool absolute = symbol < symbols_.size() && symbols_[symbol].section == kAbsolute;
        if (type == kRelocNone) continue;
        if (type == kRelocPc32 || type == kRelocPlt32) {
          if (absolute) {
            refuse("a relative reference at " + hex(where) + " to the fixed address " +
                   hex(symbols_[symbol].value) + " cannot move with the program");
          }
          continue;
        }
        if (type != kReloc32) {
          refuse("relocation type " + std::to_string(type) + relocation_name(type) + " at " +
                 hex(where) + " in " + shown(target.name) + ": " + relocation_advice(type));
          continue;
        }
        if (absolute) continue;  // a fixed number, not an address in the program
        if (where < image.base || uint64_t{where} - image.base + 4 > image.bytes.size()) {
          refuse("a relocation at " + hex(where) + " lies outside the program's bytes");
          continue;
        }
        image.relocations.push_back(where - image.base);
      }
    }
    if (!in_.ok) refuse("its relocations run past the end of the file");
    std::sort(image.relocations.begin(), image.relocations.end());
  }

  // One reason more, or one more left unsaid past the first kMostReasons.
  void refuse(const std::string& reason) {
    if (said_ < kMostReasons) {
      errors_ += reason + "\n";
      ++said_;
    } else {
      ++unsaid_;
    }
  }

  Reader in_;
  uint32_t entry_ = 0;
  std::vector<Section> sections_;
  std::vector<uint32_t> name_offsets_;
  std::vector<Symbol> symbols_;
  std::string errors_;
  int said_ = 0, unsaid_ = 0;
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
