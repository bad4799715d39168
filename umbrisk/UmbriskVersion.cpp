#include "umbrisk/UmbriskGlobal.h"

// Exported through their declarations in UmbriskGlobal.h.
extern "C" {
const double UmbriskVersionNumber = 1.0;
const unsigned char UmbriskVersionString[] = "@(#)PROGRAM:Umbrisk  PROJECT:Umbrisk-1\n";
}
