#include "qvn/gdi/printer.h"

// Placeholder until printing lands: there is no printer.
int32_t QvnGetPrinterDefaults(uint32_t*, uint32_t*) { return 0; }
uint32_t CreateDCA(const char*, const char*, const char*, const DEVMODEA*) { return 0; }
int32_t DeviceCapabilitiesA(const char*, const char*, uint16_t, char*, const DEVMODEA*) { return -1; }
int32_t StartDocA(uint32_t, const DOCINFOA*) { return 0; }
int32_t StartPage(uint32_t) { return 0; }
int32_t EndPage(uint32_t) { return 0; }
int32_t EndDoc(uint32_t) { return 0; }
int32_t AbortDoc(uint32_t) { return 0; }
int32_t QvnPrintDialog(uint32_t, uint32_t*, uint32_t*, uint32_t*, int32_t*, int32_t*, int32_t, int32_t) { return 0; }
