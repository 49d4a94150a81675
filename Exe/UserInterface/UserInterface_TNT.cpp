/*
 * Maps interposer names to plain control class names and keeps a widget's class name in a dynamic
 * Qt property, where WindowClass reads it back.
 */
#include "Exe/UserInterface/UserInterface_TNT.h"

namespace {
constexpr char kWindowClassProperty[] = "windowClass";
}

// The bound of 18 is repeated in the header's declaration, so adding a row means changing both.
const TInterposerClass kInterposerClasses[18] = {
    {"TTntButton", "TButton"},           {"TTntCheckBox", "TCheckBox"},
    {"TTntComboBox", "TComboBox"},       {"TTntDateTimePicker", "TDateTimePicker"},
    {"TTntEdit", "TEdit"},               {"TTntListView", "TListView"},
    {"TTntMemo", "TMemo"},               {"TTntRadioButton", "TRadioButton"},
    {"TTntStatusBar", "TStatusBar"},     {"TTntToolBar", "TToolBar"},
    {"TTntTabControl", "TTabControl"},   {"TTntTreeView", "TTreeView"},
    {"TWideComboBoxEx", "TComboBoxEx"},  {"TTntStaticText", "TStaticText"},
    {"TTntPageControl", "TPageControl"}, {"TTntTabSheet", "TTabSheet"},
    {"TTntListBox", "TListBox"},         {"TTntCheckListBox", "TCheckListBox"},
};

const char* InterposerWindowClass(std::string_view Interposer) {
  for (const TInterposerClass& row : kInterposerClasses)
    if (row.Interposer == Interposer) return row.WindowClass;
  // TInterposed hands this result straight to SetWindowClass, where fromLatin1 turns null into a
  // null string; an unknown name thus reads back as an empty class.
  return nullptr;
}

QString WindowClass(const QWidget* widget) {
  return widget->property(kWindowClassProperty).toString();
}

void SetWindowClass(QWidget* widget, const char* windowClass) {
  widget->setProperty(kWindowClassProperty, QString::fromLatin1(windowClass));
}
