// How long a test lets a child program run before it is stopped.
#pragma once

#include <string>

namespace TestKit {

// The seconds a test lets a child program (the program under test, a peer, an
// X server) run before it is stopped: generous, because a small CI machine
// under load is many times slower than a quiet one, and well inside ctest's
// own limit of 1500 seconds a test even for two children in a row.
inline constexpr int kChildSeconds = 600;
// kChildSeconds as the argument of `timeout`.
inline const std::string kChildTimeout = std::to_string(kChildSeconds);

}  // namespace TestKit
