// Whether the desktop's visual styles are in use: controls that draw themed
// parts themselves (vertical tabs, list backgrounds) ask here.
#pragma once

#include <optional>

// On unless the application style is the plain "Windows" style, or as set.
bool ThemesEnabled();
// Forces the answer (tests, the options dialog); std::nullopt asks the style again.
void SetThemesEnabled(std::optional<bool> enabled);

