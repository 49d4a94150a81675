/*
 * Holds one process-wide window state, built on first use.
 */
#include "Menu/MsgWindows.h"

TMsgWindowState& MsgWindowState() {
  static TMsgWindowState state;
  return state;
}
