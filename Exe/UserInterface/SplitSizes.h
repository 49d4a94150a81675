// The piece sizes offered wherever a file or archive is cut into volumes,
// and the reading of a size the user typed.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class QComboBox;

// The nine preset texts, "360K" to "650M".
QStringList SplitSizePresets();
// Fills the combo box with the presets.
void AddSplitSizes(QComboBox* Combo);
// The byte count of a size: presets 0, 2, 3 and 8 (the disk sizes) have fixed
// counts whatever the text; otherwise the text without blanks and commas, read
// as a number with an optional unit (K, KB, KBYTE, M, MB, MBYTE, G, GB, GBYTE,
// BYTE, B, 바이트; case does not matter). 0 when the text cannot be read.
int64_t ParseSplitSize(int PresetIndex, const QString& Text);
