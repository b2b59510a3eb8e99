// A DLL that imports a function Windows XP lacks (GetTickCount64, from Vista on): the import
// check must refuse it.
extern "C" __declspec(dllimport) unsigned long long __stdcall GetTickCount64();

extern "C" __declspec(dllexport) unsigned long long Ticks() { return GetTickCount64(); }
