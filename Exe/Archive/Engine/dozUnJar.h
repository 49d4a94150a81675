// TUnJar: the ZIP extractor for JAR archives. The difference lies in the
// archive type, which TUnZip reads: JAR files never get restored attributes.
#pragma once

#include "Exe/Archive/Engine/dozUnZIP.h"

class TUnJar : public TUnZip {};
