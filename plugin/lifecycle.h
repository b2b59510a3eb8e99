// Load and unload of the library, called from the Windows loader notification or the
// shared-object constructor and destructor.
#pragma once

void OnProcessAttach(void* module);
void OnProcessDetach();
// The module handle kept at load (the DLL's HMODULE; natively the handle of this shared object).
void* PluginModule();
