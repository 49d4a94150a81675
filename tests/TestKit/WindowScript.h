// Shell functions for test scripts that answer the program's windows under an
// X server.
#pragma once

namespace TestKit {

// "shown ARGS..." prints the first shown window `xdotool search ARGS...` finds
// now. "window ARGS..." asks again every tenth of a second for five minutes at
// most and prints that window, naming the shown windows when none matched. One
// search can fail outright when another window goes away while it runs, as
// xdotool's own --sync wait then does; here the next search simply follows.
inline constexpr const char* kWindowFunctions =
    "shown() { xdotool search --onlyvisible \"$@\" 2>/dev/null | head -n1; }\n"
    "window() {\n"
    "  for try in $(seq 3000); do\n"
    "    w=$(shown \"$@\"); if [ -n \"$w\" ]; then echo \"$w\"; return; fi\n"
    "    sleep 0.1\n"
    "  done\n"
    "  echo \"no window $*; shown: $(xdotool search --onlyvisible --name . getwindowname %@ | tr '\\n' ,)\" >&2\n"
    "}\n";

}  // namespace TestKit
