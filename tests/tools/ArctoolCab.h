// arctool's add command for cabinets (.cab) over the engine's CAB writer.
#pragma once

#include "ArctoolZip.h"

// Writes every path of the request into one new cabinet (a cabinet is always
// written afresh); methods "store" and "mszip" (the default). Answers the
// exit status as ArctoolAdd does.
int ArctoolAddCab(const TArctoolAddRequest& Request);
// True for a name that arctool writes as a cabinet.
bool IsCabName(const std::string& archive);
