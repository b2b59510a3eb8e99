// The global record and its values at load.
#include "core/globals.h"

#include "core/host.h"

Globals g;

void SetGlobalsAtLoad() {
  // Every field not named below starts empty, 0 or none.
  g = Globals();
  g.ConsoleLine = &ConsoleWriteLine;
  g.FirstLink = 1;
  g.ServerPort = 80;
  g.IconBarColor = 0x0000FFFFu;  // RGB(255,255,0) as a Windows COLORREF: yellow
}
