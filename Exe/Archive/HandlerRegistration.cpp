#include "Exe/Archive/HandlerRegistration.h"

#include "Exe/Archive/MFClasses.h"

// Each handler adds its registration here, at its place in the order above,
// as it joins the program.
void RegisterHandlers() { ResetHandlerRegistries(); }
