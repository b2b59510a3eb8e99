// The global record and its values at load.
#include "core/globals.h"

#include "core/host.h"

// Made before every other object of the library with a constructor: the loader's entry of the
// shared object runs SetGlobalsAtLoad from a constructor of its own, whose place among the
// others depends on the order the objects were linked in.
Globals g __attribute__((init_priority(101)));

void SetGlobalsAtLoad() {
  // Every field not named below starts empty, 0 or none.
  g = Globals();
  g.ConsoleLine = &ConsoleWriteLine;
  g.FirstLink = true;
  g.IconBarColor = 0x0000FFFFu;  // RGB(255,255,0) as a Windows COLORREF: yellow
}
