// The extension's product names and the 16 x 16 menu bitmaps, drawn once at
// start-up and kept until the process ends.
#pragma once

#include "Platform/ShellMenu.h"

#include <QString>

// The product stem and the product name; both "Mofra".
const QString& ProductStem();
const QString& MenuProductName();
void SetProductNames();

struct TMenuBitmaps {
  TMenuBitmap Archive;    // compress items, "EXE로 만들기"
  TMenuBitmap Unarchive;  // extract items
  TMenuBitmap Mofra;      // the cascade item and the open-with item
  TMenuBitmap Etc;        // mail, JPEG and marked-folder items
  TMenuBitmap Cmd;        // command-prompt items
};
const TMenuBitmaps& MenuBitmaps();
void LoadMenuBitmaps();
