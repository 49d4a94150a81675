// The notifications of one handler test: a scripted notifier installed, with
// the question procedures emptied and the error list cleared before and after.
#pragma once

#include "../ScriptedNotifier.h"

struct TResetNotifications {
  TResetNotifications() { ResetNotifications(); }
  ~TResetNotifications() { ResetNotifications(); }
};
struct TNotificationsGuard : TResetNotifications {
  TScriptedNotifier Notifier;
};
