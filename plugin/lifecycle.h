// Load and unload of the library, called from the Windows loader notification or the
// shared-object constructor and destructor.
#pragma once

void OnProcessAttach();
void OnProcessDetach();
