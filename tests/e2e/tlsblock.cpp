// The leak check at the end of a sanitized program, with a run-time loaded library's
// thread-local block starting 16 bytes past a page boundary, where the sanitizer runtime
// of gcc 12 would take it for a block with a header of old C libraries and scan from a
// number in the allocator's chunk header ("Tracer caught signal 11" at exit, about once in
// 256 starts of a program that draws through Mesa). The program ends with status 0 when
// the check passes; with 77 when the block could not be placed there.
//   tlsblock <tlsmodule library>
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tlsblock <tlsmodule library>\n");
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW);
  if (!module) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  auto touch = reinterpret_cast<void* (*)()>(dlsym(module, "KrTlsTouch"));
  if (!touch) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  // Blocks of the size the library's thread-local block asks for, until the next one the
  // allocator hands out starts 16 bytes past a page boundary (it hands a fresh run of
  // blocks out in address order, a fixed step apart). They stay reachable: only the check
  // is under test.
  static void* kept[1 << 16];
  uintptr_t last = 0, step = 0;
  for (void*& slot : kept) {
    slot = std::malloc(sizeof(void*));
    const uintptr_t at = reinterpret_cast<uintptr_t>(slot);
    if (last && at - last == step && (at + step) % 4096 == 16) break;
    step = at - last;
    last = at;
  }
  const uintptr_t block = reinterpret_cast<uintptr_t>(touch());
  if (block % 4096 != 16) {
    std::printf("the thread-local block lies at %#zx, not 16 bytes past a page: skipped\n", size_t(block));
    return 77;
  }
  std::printf("the thread-local block lies at %#zx, 16 bytes past a page\n", size_t(block));
  return 0;
}
