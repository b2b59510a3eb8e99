// Load and unload of the library, called from the Windows loader notification or the
// shared-object constructor and destructor.
#pragma once

void OnProcessAttach();
// processEnding: the whole process is going away (on Windows the loader says so when
// ExitProcess runs, after it has ended every other thread), rather than only this library
// while the process lives on (FreeLibrary; natively every unload counts as this one).
void OnProcessDetach(bool processEnding);
