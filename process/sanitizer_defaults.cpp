// Built into every program, module and test of a sanitizer build, and nowhere else: the
// sanitizer runtime's own defaults, which an ASAN_OPTIONS or LSAN_OPTIONS of the
// environment still overrides.
//
// intercept_tls_get_addr=0: the runtime's watch over blocks of thread-local storage that
// libraries loaded later (the output modules) allocate takes a block whose address falls
// at a certain offset in its page for one laid out as old C libraries did, and reads a
// length from before it. The leak check at the end then scans memory that is not there
// and dies ("Tracer caught signal 11"), now and then, after a test has passed. Without the
// watch, only those blocks go unscanned for pointers, which no test keeps its memory in.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "intercept_tls_get_addr=0";
}
