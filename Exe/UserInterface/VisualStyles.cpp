/*
 * Decides whether themed drawing is in use and turns 32-bit colour numbers into QColor values. A
 * forced theme answer wins over the application's style, which is asked anew on each call. System
 * colour numbers are looked up in the current application palette, so their result follows a
 * palette change.
 */
#include "Exe/UserInterface/VisualStyles.h"

#include <QApplication>
#include <QPalette>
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
  // Without a style the answer is false.
  return style && style->name().compare(QLatin1String("windows"), Qt::CaseInsensitive) != 0;
}

void SetThemesEnabled(std::optional<bool> enabled) { ForcedThemes() = enabled; }

namespace {

struct TSystemColorRole {
  uint32_t Index;
  QPalette::ColorRole Role;
};

// The system colour indexes and the palette roles that stand for them.
constexpr TSystemColorRole kSystemColorRoles[] = {
    {4, QPalette::Window},           {5, QPalette::Base},        {7, QPalette::WindowText},
    {8, QPalette::Text},             {13, QPalette::Highlight},  {14, QPalette::HighlightedText},
    {15, QPalette::Button},          {16, QPalette::Dark},       {17, QPalette::PlaceholderText},
    {18, QPalette::ButtonText},      {20, QPalette::Light},      {21, QPalette::Shadow},
    {22, QPalette::Midlight},        {23, QPalette::ToolTipText}, {24, QPalette::ToolTipBase},
};

}  // namespace

QColor ColorToQColor(TColor Color) {
  // A plain colour keeps red in its lowest byte: 0x00804020 gives red 0x20, green 0x40 and blue
  // 0x80.
  if ((Color & kSystemColorBase) != kSystemColorBase) return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
  const uint32_t index = Color & 0xFF;
  const QPalette palette = QApplication::palette();
  for (const TSystemColorRole& entry : kSystemColorRoles) {
    if (entry.Index == index) return palette.color(entry.Role);
  }
  // An index that the table does not hold gets the window colour.
  return palette.color(QPalette::Window);
}
