// KestrinPlayer: the desktop shell of the runtime library.
#include <malloc.h>

#include "application.h"

int main(int argc, char** argv) {
  // The C library gives every thread that first allocates a heap arena of its own, reserved and
  // set up by that thread. The library's ten workers each allocate once when they start, idle, with
  // the controller, so each start of the player would set up ten arenas while the controller builds
  // its first picture. Two arenas serve the program: the main thread's and one that the other
  // threads share.
  mallopt(M_ARENA_MAX, 2);
  return RunShell(argc, argv);
}
