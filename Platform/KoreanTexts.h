// The program speaks Korean whatever the desktop's language: the toolkit's
// own texts (file dialogs, message-box buttons, context menus) come from Qt's
// Korean translations, and texts chosen by locale (the MIME database's type
// names, date formats) from the Korean locale.
#pragma once

namespace Platform {

// Installs Qt's Korean translations into the running application and makes
// Korean the default locale. Call once after the application object exists;
// later calls change nothing. False when the translations are not installed
// (the toolkit's texts then stay English).
bool UseKoreanTexts();

}  // namespace Platform
