// dos/dos.h on DOS: software interrupts raised through the extender (31h is its own DPMI,
// any other runs in real mode), streams over INT 21h through the conventional-memory
// transfer buffer with the C runtime's stream rules, keys from INT 16h, the PIT wait, and
// the heap in the extended memory above the program.
#include "extender/runtime.h"

#include <string.h>

#include "crt/errors.h"
#include "crt/files.h"
#include "crt/format.h"
#include "crt/heap.h"
#include "crt/registers.h"
#include "crt/stream.h"
#include "dos/dos.h"
#include "extender/dpmi.h"
#include "extender/real_mode.h"

namespace {

constexpr uint32_t kFiles = 10;  // standard output, standard error and eight files
constexpr uint32_t kPitTicksPerSecond = 1193182;

struct DosRuntime {
  DosFile files[kFiles];   // each in the list (crt/files.h) while it is open
  char names[kFiles][80];  // as the program opened each (a longer name cut short)
  CrtFiles open_files;
  CrtHeap heap;
  int32_t pending_scan;  // the second half of an extended key; -1: none
  char last_error[160];
  // The first file the program opened whose bytes could not all be written, and why.
  char lost[160];
  bool stdout_console;    // standard output is the console, as standard error is
  bool console_mid_line;  // the bytes written last on the console ended mid-line
};

DosRuntime runtime;

bool carried(const dpmi::RealModeCall& call) { return (call.flags & kCarryFlag) != 0; }

dpmi::RealModeCall dos_call(uint32_t eax, uint32_t ebx) {
  dpmi::RealModeCall call = {};
  call.eax = eax;
  call.ebx = ebx;
  call.ds = extender_boot()->transfer_segment;
  extender_interrupt(0x21, &call);
  return call;
}

// A file the program opened lost bytes: the first one is said at the end.
void lose(const DosFile* file, uint32_t dos_error) {
  if (file->standard || runtime.lost[0] != 0) return;
  crt_describe_file(runtime.lost, sizeof runtime.lost, runtime.names[file - runtime.files],
                    crt_error_text(crt_dos_error(dos_error)));
}

bool write_stream(CrtStream* stream, const char* bytes, uint32_t count) {
  const DosFile* file = reinterpret_cast<const DosFile*>(stream);
  uint32_t error = 0;
  const bool ok = extender_write_raw(stream->handle, bytes, count, &error);
  if (!ok) lose(file, error);
  const bool on_console =
      file == &runtime.files[1] || (file == &runtime.files[0] && runtime.stdout_console);
  if (on_console && count > 0) runtime.console_mid_line = bytes[count - 1] != '\n';
  return ok;
}

// Standard output is a console when DOS says its handle is the console's output device.
bool is_console_output(int32_t handle) {
  const dpmi::RealModeCall call = dos_call(0x4400, static_cast<uint32_t>(handle));
  return !carried(call) && (call.edx & 0x82) == 0x82;
}

void fail_open(const char* name, CrtError error) {
  crt_describe_file(runtime.last_error, sizeof runtime.last_error, name, crt_error_text(error));
}

// Opens or creates the file named in the transfer buffer as `mode` asks: its handle, or -1
// with DOS's error in `*error`.
int32_t open_handle(const CrtMode& mode, uint32_t* error) {
  dpmi::RealModeCall call;
  if (mode.access == CRT_WRITE) {
    call = dos_call(0x3C00, 0);  // created or emptied, for reading and writing
  } else {
    const uint32_t access = mode.update ? 2 : mode.access == CRT_READ ? 0 : 1;
    call = dos_call(0x3D00 | access, 0);
    if (carried(call) && mode.access == CRT_APPEND && (call.eax & 0xFFFF) == 2) {
      call = dos_call(0x3C00, 0);
    }
  }
  if (carried(call)) {
    *error = call.eax & 0xFFFF;
    return -1;
  }
  const int32_t handle = static_cast<int32_t>(call.eax & 0xFFFF);
  if (mode.access == CRT_APPEND) {
    dpmi::RealModeCall seek = {};
    seek.eax = 0x4202;  // to the end
    seek.ebx = static_cast<uint32_t>(handle);
    extender_interrupt(0x21, &seek);
    if (carried(seek)) {
      *error = seek.eax & 0xFFFF;
      dos_call(0x3E00, static_cast<uint32_t>(handle));
      return -1;
    }
  }
  return handle;
}

bool close_handle(DosFile* file) {
  const dpmi::RealModeCall call = dos_call(0x3E00, static_cast<uint32_t>(file->stream.handle));
  if (carried(call)) lose(file, call.eax & 0xFFFF);
  return !carried(call);
}

// Closes the file and takes it out of the list; a standard one stays there, closed.
bool close_file(DosFile* file) {
  const bool ok = crt_files_close(&runtime.open_files, file);
  if (!file->standard) crt_files_remove(&runtime.open_files, file);
  return ok;
}

}  // namespace

void extender_runtime_start(void) {
  runtime.pending_scan = -1;
  runtime.open_files.close_handle = close_handle;
  DosFile& out = runtime.files[0];
  runtime.stdout_console = is_console_output(1);
  crt_stream_open(&out.stream, write_stream, 1,
                  runtime.stdout_console ? CRT_LINE_BUFFERED : CRT_FULLY_BUFFERED, true);
  out.standard = true;
  crt_files_add(&runtime.open_files, &out);
  DosFile& err = runtime.files[1];
  crt_stream_open(&err.stream, write_stream, 2, CRT_UNBUFFERED, true);
  err.standard = true;
  crt_files_add(&runtime.open_files, &err);
  const ExtenderBoot* boot = extender_boot();
  crt_heap_init(&runtime.heap, dos_flat(boot->heap_start), boot->heap_end - boot->heap_start);
}

int extender_runtime_finish(int status) {
  for (DosFile* f = runtime.open_files.first; f != nullptr;) {
    DosFile* next = f->next;
    if (f->open) close_file(f);
    f = next;
  }
  if (runtime.lost[0] == 0) return status;
  if (runtime.console_mid_line) extender_write_raw(2, "\r\n", 2);
  const uint32_t length = static_cast<uint32_t>(strlen(runtime.lost));
  extender_write_raw(2, runtime.lost, length);
  extender_write_raw(2, "\r\n", 2);
  return status == 0 ? 1 : status;
}

// --- dos/dos.h -----------------------------------------------------------------------------

void dos_int386x(uint8_t vector, HostRegisters* regs, HostSegments* segs) {
  if (vector == 0x31) return extender_dpmi(regs, segs);
  // Any other interrupt runs in real mode on the general registers; its segment registers
  // start at zero there, as a host's reflected interrupts do.
  dpmi::RealModeCall call = {};
  crt_registers_in(call, *regs);
  extender_interrupt(vector, &call);
  crt_registers_out(*regs, call, carried(call));
}

uint16_t dos_data_selector(void) { return kFlatDataSelector; }

void* dos_flat(uint32_t linear) { return reinterpret_cast<void*>(linear); }

uint32_t dos_linear(const void* pointer) { return reinterpret_cast<uint32_t>(pointer); }

void* dos_malloc(uint32_t size) {
  void* block = crt_heap_allocate(&runtime.heap, size);
  if (block == nullptr) {
    crt_describe_heap(runtime.last_error, sizeof runtime.last_error, size,
                      crt_error_text(CRT_NO_MEMORY));
  }
  return block;
}

void dos_free(void* block) {
  if (block != nullptr && !crt_heap_release(&runtime.heap, block)) {
    extender_stop("the program freed %p, which is no heap block (freed twice?)", block);
  }
}

DosFile* dos_stdout(void) { return &runtime.files[0]; }
DosFile* dos_stderr(void) { return &runtime.files[1]; }

DosFile* dos_fopen(const char* name, const char* mode) {
  CrtMode asked;
  if (name == nullptr || !crt_parse_mode(mode, &asked)) {
    fail_open(name, CRT_INVALID_ARGUMENT);
    return nullptr;
  }
  DosFile* file = nullptr;
  for (DosFile& f : runtime.files) {
    if (!f.open && !f.standard) file = &f;
  }
  const uint32_t length = static_cast<uint32_t>(strlen(name));
  if (file == nullptr) {
    fail_open(name, CRT_TOO_MANY_OPEN_FILES);
    return nullptr;
  }
  if (length >= extender_boot()->transfer_size) {
    fail_open(name, CRT_NAME_TOO_LONG);
    return nullptr;
  }
  memcpy(extender_transfer_buffer(), name, length + 1);
  uint32_t error = 0;
  const int32_t handle = open_handle(asked, &error);
  if (handle < 0) {
    fail_open(name, crt_dos_error(error));
    return nullptr;
  }
  crt_stream_open(&file->stream, write_stream, handle, CRT_FULLY_BUFFERED, asked.text);
  crt_format_into(runtime.names[file - runtime.files], sizeof runtime.names[0], "%s", name);
  crt_files_add(&runtime.open_files, file);
  return file;
}

const char* dos_last_error(void) { return runtime.last_error; }

int dos_fprintf(DosFile* file, const char* format, ...) {
  DosFile* f = crt_files_find_open(&runtime.open_files, file);
  if (f == nullptr) return -1;
  va_list args;
  va_start(args, format);
  const int n = crt_stream_vprint(&f->stream, format, args);
  va_end(args);
  return n;
}

int dos_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = crt_stream_vprint(&runtime.files[0].stream, format, args);
  va_end(args);
  return n;
}

int dos_fflush(DosFile* file) {
  DosFile* f = crt_files_find_open(&runtime.open_files, file);
  return f != nullptr ? crt_stream_flush(&f->stream) : -1;
}

int dos_fclose(DosFile* file) {
  DosFile* f = crt_files_find_open(&runtime.open_files, file);
  if (f == nullptr) return -1;
  return close_file(f) ? 0 : -1;
}

int dos_kbhit(void) {
  if (runtime.pending_scan >= 0) return 1;
  dpmi::RealModeCall call = {};
  call.eax = 0x1100;  // the enhanced keyboard's: is a key waiting? (ZF clear: yes)
  extender_interrupt(0x16, &call);
  return (call.flags & kZeroFlag) ? 0 : 1;
}

int dos_getch(void) {
  if (runtime.pending_scan >= 0) {
    const int scan = runtime.pending_scan;
    runtime.pending_scan = -1;
    return scan;
  }
  dpmi::RealModeCall call = {};
  call.eax = 0x1000;  // wait for a key and take it
  extender_interrupt(0x16, &call);
  const uint8_t ascii = static_cast<uint8_t>(call.eax), scan = static_cast<uint8_t>(call.eax >> 8);
  // E0h with a scan code is an extended key of the enhanced keyboard; with none it is the
  // character E0h typed on the numeric pad.
  if (ascii == 0 || (ascii == 0xE0 && scan != 0)) {
    runtime.pending_scan = scan;
    return 0;
  }
  return ascii;
}

void dos_delay(uint32_t ms) {
  while (ms > 0) {  // at most a second at a time, so the count of ticks fits
    const uint32_t chunk = ms < 1000 ? ms : 1000;
    dpmi::RealModeCall call = {};
    call.ecx =
        chunk * (kPitTicksPerSecond / 1000) + (chunk * (kPitTicksPerSecond % 1000) + 500) / 1000;
    call.cs = extender_boot()->stub_segment;
    call.ip = extender_boot()->wait_offset;
    extender_procedure(&call);
    ms -= chunk;
  }
}
