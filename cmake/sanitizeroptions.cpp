// Linked into every program of the sanitized build (KR_SANITIZE): AddressSanitizer's
// defaults, read before ASAN_OPTIONS, which can still override them.
//
// intercept_tls_get_addr=0: the runtime of gcc 12 records the thread-local block of each
// library loaded at run time as __tls_get_addr hands it out, and guesses the block's
// extent with a rule for old C libraries: a block that starts 16 bytes past a page
// boundary is taken to follow a header holding its start and size. This C library
// allocates those blocks with malloc, so about one in 256 starts there; the "header" is
// then the allocator's own chunk header, and the leak check at exit scans from an
// allocation's stack id as if it were an address and dies ("Tracer caught signal 11")
// before it has looked for a leak. Any program that opens a window under Mesa's software
// GL is exposed: Mesa loads LLVM, whose thread-locals each thread that draws with it
// touches. Without the interception the check still reaches those blocks and what they
// hold: they are the dynamic linker's allocations, which it counts as reachable and scans.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
