// KestrinPlayer: the desktop shell of the runtime library.
#include "application.h"
#include "plat/plat.h"

int main(int argc, char** argv) {
  plat::SetProgramHeap();
  return RunShell(argc, argv);
}
