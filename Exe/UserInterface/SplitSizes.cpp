/*
 * Turns a chosen preset or a typed size into a byte count. One table supplies both the combo box
 * texts and, where its count is not zero, the answer itself. Other text is normalised, tried
 * against the suffix table and last read as a plain number; 0 is the answer for text that cannot
 * be read.
 */
#include "Exe/UserInterface/SplitSizes.h"

#include <QComboBox>
#include <QLocale>

#include <cmath>

namespace {

constexpr int64_t kKilo = 1024;
constexpr int64_t kMega = kKilo * 1024;
constexpr int64_t kGiga = kMega * 1024;

const struct {
  const char* text;
  int64_t fixedBytes;  // 0: read from the text
} kPresets[] = {{"360K", 361400}, {"1M", 0},   {"1.2M", 1213000}, {"1.44M", 1457664}, {"5M", 0},
                {"10M", 0},       {"50M", 0},  {"100M", 0},       {"650M", 665600000}};

// Tried in this order; the first suffix the text ends with, before a number, wins.
const struct {
  const char16_t* suffix;
  int64_t factor;
} kSuffixes[] = {{u"K", kKilo},     {u"KB", kKilo},     {u"KBYTE", kKilo}, {u"M", kMega},
                 {u"MB", kMega},    {u"MBYTE", kMega},  {u"G", kGiga},     {u"GB", kGiga},
                 {u"GBYTE", kGiga}, {u"BYTE", 1},       {u"B", 1},         {u"바이트", 1}};

bool ReadNumber(const QString& text, double& number) {
  bool ok = false;
  number = QLocale::system().toDouble(text, &ok);
  return ok && std::isfinite(number) && number >= 0;
}

// Drops the fraction. From 9.2e18 on the result is 0, since casting a double beyond the range of
// int64_t is undefined.
int64_t Truncated(double value) {
  constexpr double kLimit = 9.2e18;
  return value >= kLimit ? 0 : static_cast<int64_t>(value);
}

}  // namespace

QStringList SplitSizePresets() {
  QStringList texts;
  for (const auto& preset : kPresets) texts << QLatin1String(preset.text);
  return texts;
}

void AddSplitSizes(QComboBox* Combo) { Combo->addItems(SplitSizePresets()); }

int64_t ParseSplitSize(int PresetIndex, const QString& Text) {
  // The index is checked before the table is read, so -1 simply means typed text. Preset 3 gives
  // 1457664, while "1.44M" typed without a preset gives 1.44 * 1048576, cut to 1509949.
  if (PresetIndex >= 0 && PresetIndex < int(std::size(kPresets)) && kPresets[PresetIndex].fixedBytes)
    return kPresets[PresetIndex].fixedBytes;
  QString text = Text;
  text.remove(QLatin1Char(' ')).remove(QLatin1Char(',')).remove(QLatin1Char('\t'));
  text = text.toUpper();
  double number = 0;
  for (const auto& suffix : kSuffixes) {
    const QString unit = QString::fromUtf16(suffix.suffix);
    if (text.endsWith(unit) && ReadNumber(text.chopped(unit.size()), number))
      return Truncated(number * double(suffix.factor));
  }
  return ReadNumber(text, number) ? Truncated(number) : 0;
}
