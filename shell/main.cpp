// KestrinPlayer: the desktop shell of the runtime library.
#include "application.h"

int main(int argc, char** argv) { return RunShell(argc, argv); }
