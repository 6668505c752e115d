/* Stand-in for the DLLs that travel with the Windows device tools. */
__declspec(dllexport) int pellaro_stand_in_library(void) { return 0; }
