#include "Exe/UserInterface/VisualStyles.h"

#include <QApplication>
#include <QStyle>

namespace {
std::optional<bool>& ForcedThemes() {
  static std::optional<bool> forced;
  return forced;
}
}  // namespace

bool ThemesEnabled() {
  if (ForcedThemes()) return *ForcedThemes();
  const QStyle* style = QApplication::style();
  return style && style->name().compare(QLatin1String("windows"), Qt::CaseInsensitive) != 0;
}

void SetThemesEnabled(std::optional<bool> enabled) { ForcedThemes() = enabled; }
