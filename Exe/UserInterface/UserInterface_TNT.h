// The controls the forms are built from. Each carries the plain control-class
// name of its kind ("TButton", "TListView", ...) as its window class, so that
// code which looks controls up by class finds them under that name.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>

#include <string_view>

// The window class a control was made under; empty for other widgets.
QString WindowClass(const QWidget* widget);
void SetWindowClass(QWidget* widget, const char* windowClass);

// The interposer names and their window classes, in one table.
struct TInterposerClass {
  std::string_view Interposer;
  const char* WindowClass;
};
extern const TInterposerClass kInterposerClasses[18];

// The window class registered for an interposer name; nullptr when unknown.
const char* InterposerWindowClass(std::string_view Interposer);

template <typename Base, const char* Name>
class TInterposed : public Base {
 public:
  template <typename... Args>
  explicit TInterposed(Args&&... args) : Base(std::forward<Args>(args)...) {
    SetWindowClass(this, InterposerWindowClass(Name));
  }
};

namespace InterposerNames {
inline constexpr char Button[] = "TTntButton";
inline constexpr char CheckBox[] = "TTntCheckBox";
inline constexpr char ComboBox[] = "TTntComboBox";
inline constexpr char DateTimePicker[] = "TTntDateTimePicker";
inline constexpr char Edit[] = "TTntEdit";
inline constexpr char ListView[] = "TTntListView";
inline constexpr char Memo[] = "TTntMemo";
inline constexpr char RadioButton[] = "TTntRadioButton";
inline constexpr char StatusBar[] = "TTntStatusBar";
inline constexpr char ToolBar[] = "TTntToolBar";
inline constexpr char TabControl[] = "TTntTabControl";
inline constexpr char TreeView[] = "TTntTreeView";
inline constexpr char StaticText[] = "TTntStaticText";
inline constexpr char PageControl[] = "TTntPageControl";
inline constexpr char TabSheet[] = "TTntTabSheet";
inline constexpr char ListBox[] = "TTntListBox";
inline constexpr char CheckListBox[] = "TTntCheckListBox";
}  // namespace InterposerNames

using TTntButton = TInterposed<QPushButton, InterposerNames::Button>;
using TTntCheckBox = TInterposed<QCheckBox, InterposerNames::CheckBox>;
using TTntComboBox = TInterposed<QComboBox, InterposerNames::ComboBox>;
using TTntDateTimePicker = TInterposed<QDateTimeEdit, InterposerNames::DateTimePicker>;
using TTntEdit = TInterposed<QLineEdit, InterposerNames::Edit>;
using TTntListView = TInterposed<QTreeView, InterposerNames::ListView>;
using TTntMemo = TInterposed<QPlainTextEdit, InterposerNames::Memo>;
using TTntRadioButton = TInterposed<QRadioButton, InterposerNames::RadioButton>;
using TTntStatusBar = TInterposed<QStatusBar, InterposerNames::StatusBar>;
using TTntToolBar = TInterposed<QToolBar, InterposerNames::ToolBar>;
using TTntTabControl = TInterposed<QTabBar, InterposerNames::TabControl>;
using TTntTreeView = TInterposed<QTreeView, InterposerNames::TreeView>;
using TTntStaticText = TInterposed<QLabel, InterposerNames::StaticText>;
using TTntPageControl = TInterposed<QTabWidget, InterposerNames::PageControl>;
using TTntTabSheet = TInterposed<QWidget, InterposerNames::TabSheet>;
using TTntListBox = TInterposed<QListWidget, InterposerNames::ListBox>;
using TTntCheckListBox = TInterposed<QListWidget, InterposerNames::CheckListBox>;
// Panels and labels with UTF-16 captions, without a window class of their own.
using TPanel = QFrame;
using TLabel = QLabel;
