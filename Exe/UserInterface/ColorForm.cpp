#include "Exe/UserInterface/ColorForm.h"

#include <QApplication>
#include <QPalette>

#include <array>
#include <optional>

namespace {

struct TSystemColorRole {
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
};

// System colour index -> the palette colour that plays that part on this
// desktop (captions and borders have no palette colour of their own and take
// the nearest one).
constexpr std::array<TSystemColorRole, 31> kSystemColorRoles = {{
    {QPalette::Active, QPalette::Button},           // 0 scroll bar
    {QPalette::Active, QPalette::Dark},             // 1 desktop background
    {QPalette::Active, QPalette::Highlight},        // 2 active caption
    {QPalette::Inactive, QPalette::Mid},            // 3 inactive caption
    {QPalette::Active, QPalette::Window},           // 4 menu
    {QPalette::Active, QPalette::Base},             // 5 window
    {QPalette::Active, QPalette::Shadow},           // 6 window frame
    {QPalette::Active, QPalette::WindowText},       // 7 menu text
    {QPalette::Active, QPalette::Text},             // 8 window text
    {QPalette::Active, QPalette::HighlightedText},  // 9 caption text
    {QPalette::Active, QPalette::Window},           // 10 active border
    {QPalette::Inactive, QPalette::Window},         // 11 inactive border
    {QPalette::Active, QPalette::Mid},              // 12 application work space
    {QPalette::Active, QPalette::Highlight},        // 13 highlight
    {QPalette::Active, QPalette::HighlightedText},  // 14 highlight text
    {QPalette::Active, QPalette::Button},           // 15 button face
    {QPalette::Active, QPalette::Dark},             // 16 button shadow
    {QPalette::Disabled, QPalette::Text},           // 17 grey text
    {QPalette::Active, QPalette::ButtonText},       // 18 button text
    {QPalette::Inactive, QPalette::Text},           // 19 inactive caption text
    {QPalette::Active, QPalette::Light},            // 20 button highlight
    {QPalette::Active, QPalette::Shadow},           // 21 3D dark shadow
    {QPalette::Active, QPalette::Midlight},         // 22 3D light
    {QPalette::Active, QPalette::ToolTipText},      // 23 info text
    {QPalette::Active, QPalette::ToolTipBase},      // 24 info background
    {QPalette::Active, QPalette::Button},           // 25 (unused)
    {QPalette::Active, QPalette::Link},             // 26 hot light
    {QPalette::Active, QPalette::Highlight},        // 27 gradient active caption
    {QPalette::Inactive, QPalette::Mid},            // 28 gradient inactive caption
    {QPalette::Active, QPalette::Highlight},        // 29 menu highlight
    {QPalette::Active, QPalette::Window},           // 30 menu bar
}};

std::optional<TSystemColorRole> SystemColorRole(TColor color) {
  if ((color & 0xFF000000u) != kSystemColorBase) return std::nullopt;
  const uint32_t index = color & 0x00FFFFFFu;
  if (index >= kSystemColorRoles.size()) return std::nullopt;
  return kSystemColorRoles[index];
}

}  // namespace

QColor ColorToQColor(TColor Color) {
  if (const std::optional<TSystemColorRole> system = SystemColorRole(Color))
    return QApplication::palette().color(system->group, system->role);
  return QColor(int(Color & 0xFF), int((Color >> 8) & 0xFF), int((Color >> 16) & 0xFF));
}

TColor QColorToColor(const QColor& Color) {
  return TColor(Color.red()) | (TColor(Color.green()) << 8) | (TColor(Color.blue()) << 16);
}

TColorForm::TColorForm(QWidget* Owner, Qt::WindowFlags Flags) : QDialog(Owner, Flags) {}

void TColorForm::DoColorPicked() {
  if (OnColorPicked) OnColorPicked(this);
}

void TColorForm::Popup(QWidget*) {}
