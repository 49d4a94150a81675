// The Search page of the main window: the controls whose values become the
// conditions of the document's search view, the run of a search with its
// stop, and which controls are enabled when.
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/MFFolders.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/Form_Main.h"
#include "Exe/UserInterface/MFClassesUIBond.h"
#include "Exe/UserInterface/UserInterface_ProgressControls.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The last of the five date rows starts at y = 116 and the rows lie 28 pixels apart, so 148 leaves
// 32 pixels for that row. A row added or moved in CreateSearchPane needs this height changed too,
// since the panel has no layout to grow it.
constexpr int kDateOptionsHeight = 148;
// Holds the single row placed at y = 12, with 38 pixels from its top to the panel's edge.
constexpr int kSizeOptionsHeight = 50;
constexpr int kCollapsedHeight = 1;
constexpr int kUpDownMax = 32767;

// Text that is empty, no whole number or too large for an int counts as 0; blanks around the
// digits are ignored, so " 12 " gives 12. A minus sign is accepted ("-5" gives -5), which is why
// the callers set their own lower bound.
int NumberIn(const QLineEdit* Edit) {
  bool ok = false;
  const int value = Edit->text().trimmed().toInt(&ok);
  return ok ? value : 0;
}

// The range starts at 1, so a period counted back from today cannot be zero or negative. The
// parent given here is provisional: PlaceRow moves the box into its panel.
QSpinBox* MonthOrDayBox(QWidget* parent, const char* name) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(QLatin1String(name));
  box->setRange(1, kUpDownMax);
  box->setValue(1);
  return box;
}

// A row of widgets at a place of a panel that has no layout (it is folded to
// one pixel and opened again).
void PlaceRow(QWidget* parent, int y, std::initializer_list<QWidget*> widgets) {
  // Each widget starts 4 pixels after the one before: a first widget 50 wide at x = 4 puts the
  // second at x = 58. adjustSize must come before width() is read, because no layout sizes these
  // widgets. Taking the panel as parent also hands over ownership of widgets made without one. Qt
  // does not show a child added to a visible parent by itself, so rows belong in place before the
  // panel is shown.
  int x = 4;
  for (QWidget* widget : widgets) {
    widget->setParent(parent);
    widget->adjustSize();
    widget->move(x, y);
    x += widget->width() + 4;
  }
}

// The label has no parent until PlaceRow gives it one, so it should go straight into a row.
QLabel* Caption(const char16_t* text) { return new QLabel(QString::fromUtf16(text)); }

}  // namespace

// ---------------------------------------------------------------------------
// Up-down arrows

TMain_Form::TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Without margins or spacing the two buttons stack to 16 by 22 pixels, the size PlaceRow
  // reserves for the control.
  layout->setSpacing(0);
  UpButton = new QToolButton(this);
  UpButton->setObjectName(QStringLiteral("Up"));
  UpButton->setArrowType(Qt::UpArrow);
  DownButton = new QToolButton(this);
  DownButton->setObjectName(QStringLiteral("Down"));
  DownButton->setArrowType(Qt::DownArrow);
  for (QToolButton* button : {UpButton, DownButton}) {
    button->setFixedSize(16, 11);
    button->setFocusPolicy(Qt::NoFocus);  // the box they count in takes the keys
    layout->addWidget(button);
  }
  connect(UpButton, &QToolButton::clicked, this, [this] { Click(true); });
  connect(DownButton, &QToolButton::clicked, this, [this] { Click(false); });
}

// The number is read from the edit box at each click, with no copy kept here, so typed text and
// arrows cannot disagree. Text that is no number counts as 0: "abc" becomes 1 on Up and 0 on Down.
// Down stops at 0.
void TMain_Form::TUpDown::Click(bool Up) {
  // The owner sets Link after construction; until then the arrows do nothing.
  if (!Link) return;
  const int value = NumberIn(Link);
  Link->setText(QString::number(Up ? value + 1 : std::max(0, value - 1)));
}

// ---------------------------------------------------------------------------
// Search page

void TMain_Form::CreateSearchPane() {
  auto* scroll = new QScrollArea(Panel_Search);
  // The page follows the pane's width, and scroll bars appear when the unfolded option panels no
  // longer fit.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes to the boxes inside
  auto* page = new QWidget(scroll);
  scroll->setWidget(page);
  auto* outer = new QVBoxLayout(Panel_Search);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  // Returns the widget as a plain QWidget pointer, which is enough for the two option panels
  // assigned from it; for the other controls the result is dropped.
  auto named = [](QWidget* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
  };

  Label_SearchMsg = new QLabel(QStringLiteral("이름에 다음이 포함된 파일 찾기"), page);
  Edit_Search = new QLineEdit(page);
  named(Edit_Search, "Edit_Search");
  Button_SearchStart = new QPushButton(QStringLiteral("검색 시작"), page);
  named(Button_SearchStart, "Button_SearchStart");
  Button_SearchStart->setDefault(true);
  Button_SearchStart->setEnabled(false);
  Button_SearchStop = new QPushButton(QStringLiteral("검색 중지"), page);
  named(Button_SearchStop, "Button_SearchStop");
  Button_SearchStop->setEnabled(false);
  ProgressBar_Search = new QProgressBar(page);
  named(ProgressBar_Search, "ProgressBar_Search");
  ProgressBar_Search->setTextVisible(false);
  ProgressBar_Search->setMaximumHeight(12);
  ProgressBar_Search->hide();
  Panel_SearchOption = new QLabel(QStringLiteral(" 검색옵션"), page);
  named(Panel_SearchOption, "Panel_SearchOption");
  Panel_SearchOption->setAutoFillBackground(true);
  Panel_SearchOption->setBackgroundRole(QPalette::Mid);
  Edit_SearchExtName = new QLineEdit(page);
  named(Edit_SearchExtName, "Edit_SearchExtName");

  CheckBox_SearchOption1 = new QCheckBox(QStringLiteral("날짜"), page);
  named(CheckBox_SearchOption1, "CheckBox_SearchOption1");
  Panel_SearchOption1 = named(new QWidget(page), "Panel_SearchOption1");
  RadioButton_SearchDate1 = new QRadioButton(QStringLiteral("지난"));
  // The three date buttons exclude one another because PlaceRow gives them the same parent,
  // Panel_SearchOption1. Moving one to another parent would let two be checked at once, and
  // SearchDateFrom would then take the first in its order.
  RadioButton_SearchDate1->setChecked(true);
  UpDown_SearchDate1 = MonthOrDayBox(page, "UpDown_SearchDate1");
  RadioButton_SearchDate2 = new QRadioButton(QStringLiteral("지난"));
  UpDown_SearchDate2 = MonthOrDayBox(page, "UpDown_SearchDate2");
  RadioButton_SearchDate3 = new QRadioButton(QStringLiteral("기간"));
  DateTimePicker_SearchDate1 = new QDateEdit(QDate::currentDate());
  DateTimePicker_SearchDate2 = new QDateEdit(QDate::currentDate());
  for (QDateEdit* picker : {DateTimePicker_SearchDate1, DateTimePicker_SearchDate2}) {
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  }
  PlaceRow(Panel_SearchOption1, 4, {RadioButton_SearchDate1, UpDown_SearchDate1, Caption(u"개월")});
  PlaceRow(Panel_SearchOption1, 32, {RadioButton_SearchDate2, UpDown_SearchDate2, Caption(u"일")});
  PlaceRow(Panel_SearchOption1, 60, {RadioButton_SearchDate3});
  // The period's two dates one under the other: side by side they are wider
  // than the pane.
  PlaceRow(Panel_SearchOption1, 88, {DateTimePicker_SearchDate1, Caption(u"~")});
  PlaceRow(Panel_SearchOption1, 116, {DateTimePicker_SearchDate2});

  CheckBox_SearchOption2 = new QCheckBox(QStringLiteral("크기"), page);
  named(CheckBox_SearchOption2, "CheckBox_SearchOption2");
  Panel_SearchOption2 = named(new QWidget(page), "Panel_SearchOption2");
  ComboBox_SearchSize = new QComboBox;
  // RunSearch goes by position, not text: index 1 makes the size an upper limit, index 0 a lower
  // one. Keep this order.
  ComboBox_SearchSize->addItems({QStringLiteral("최소"), QStringLiteral("최대")});
  Edit_SizeSize = new QLineEdit(QStringLiteral("1"));
  named(Edit_SizeSize, "Edit_SizeSize");
  Edit_SizeSize->setFixedWidth(60);
  UpDown_SizeSize = new TUpDown;
  named(UpDown_SizeSize, "UpDown_SizeSize");
  UpDown_SizeSize->Link = Edit_SizeSize;
  PlaceRow(Panel_SearchOption2, 12, {ComboBox_SearchSize, Edit_SizeSize, UpDown_SizeSize, Caption(u"KB")});

  CheckBox_SearchOption3 = new QCheckBox(QStringLiteral("대/소문자 구분"), page);
  named(CheckBox_SearchOption3, "CheckBox_SearchOption3");
  CheckBox_SearchOption4 = new QCheckBox(QStringLiteral("경로명에서도 찾기"), page);
  named(CheckBox_SearchOption4, "CheckBox_SearchOption4");
  Label_SearchCount = new QLabel(page);
  named(Label_SearchCount, "Label_SearchCount");

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button_SearchStart);
  buttons->addWidget(Button_SearchStop);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(Label_SearchMsg);
  layout->addWidget(Edit_Search);
  layout->addLayout(buttons);
  layout->addWidget(ProgressBar_Search);
  layout->addWidget(Panel_SearchOption);
  layout->addWidget(new QLabel(QStringLiteral("확장명"), page));
  layout->addWidget(Edit_SearchExtName);
  layout->addWidget(CheckBox_SearchOption1);
  layout->addWidget(Panel_SearchOption1);
  layout->addWidget(CheckBox_SearchOption2);
  layout->addWidget(Panel_SearchOption2);
  layout->addWidget(CheckBox_SearchOption3);
  layout->addWidget(CheckBox_SearchOption4);
  layout->addWidget(Label_SearchCount);
  layout->addStretch(1);
  // Both panels start folded to match their unchecked boxes; CheckBox_SearchOptionsClick changes
  // the heights from then on.
  Panel_SearchOption1->setFixedHeight(kCollapsedHeight);
  Panel_SearchOption2->setFixedHeight(kCollapsedHeight);

  // RunSearch hands the search a raw pointer to this object, so it has to outlive any running
  // search.
  searchProgress_ = std::make_unique<TProgressForProgressBar>(ProgressBar_Search);
  connect(Button_SearchStart, &QPushButton::clicked, this, &TMain_Form::RunSearch);
  connect(Button_SearchStop, &QPushButton::clicked, this, &TMain_Form::Button_SearchStopClick);
  // Start is the page's default button: Enter in any of its edit boxes
  // starts the search.
  for (QLineEdit* edit : {Edit_Search, Edit_SearchExtName, Edit_SizeSize})
    connect(edit, &QLineEdit::returnPressed, this, [this] {
      if (Button_SearchStart->isEnabled()) RunSearch();
    });
  // The size box is left out: its number counts as a condition only through its check box, which
  // updates Start itself.
  for (QLineEdit* edit : {Edit_Search, Edit_SearchExtName})
    connect(edit, &QLineEdit::textChanged, this, &TMain_Form::UpdateSearchButton);
  for (QCheckBox* box : {CheckBox_SearchOption1, CheckBox_SearchOption2})
    connect(box, &QCheckBox::toggled, this, &TMain_Form::CheckBox_SearchOptionsClick);
  // Passing on the present state of Edit_Search keeps the page on or off as it was and merely
  // moves the enabled date boxes to the newly chosen mode. Changing the mode runs this twice, for
  // the button going off and the one coming on; the second run settles the result.
  for (QRadioButton* radio : {RadioButton_SearchDate1, RadioButton_SearchDate2, RadioButton_SearchDate3})
    connect(radio, &QRadioButton::toggled, this, [this] { EnableSearchControls(Edit_Search->isEnabled()); });
  // Comes last because it touches nearly all the controls created above.
  EnableSearchControls(false);
}

// Switches the page's conditions on or off together. Switching off also clears the search text,
// while the extension box is not in the list and keeps both its text and its state.
void TMain_Form::EnableSearchControls(bool Enabled) {
  for (QWidget* control :
       {static_cast<QWidget*>(Edit_Search), static_cast<QWidget*>(CheckBox_SearchOption1),
        static_cast<QWidget*>(CheckBox_SearchOption2), static_cast<QWidget*>(CheckBox_SearchOption3),
        static_cast<QWidget*>(CheckBox_SearchOption4), static_cast<QWidget*>(ComboBox_SearchSize),
        static_cast<QWidget*>(Edit_SizeSize), static_cast<QWidget*>(UpDown_SizeSize),
        static_cast<QWidget*>(RadioButton_SearchDate1), static_cast<QWidget*>(RadioButton_SearchDate2),
        static_cast<QWidget*>(RadioButton_SearchDate3)})
    control->setEnabled(Enabled);
  if (!Enabled) {
    Edit_Search->clear();
    for (QWidget* control : {static_cast<QWidget*>(UpDown_SearchDate1), static_cast<QWidget*>(UpDown_SearchDate2),
                             static_cast<QWidget*>(DateTimePicker_SearchDate1),
                             static_cast<QWidget*>(DateTimePicker_SearchDate2)})
      control->setEnabled(false);
    // Must follow the clear() above: its textChanged signal runs UpdateSearchButton, which could
    // enable Start again if an extension is entered and the archive still counts as open.
    Button_SearchStart->setEnabled(false);
    return;
  }
  // Of the month box, the day box and the two dates, those of the checked mode alone accept input.
  UpDown_SearchDate1->setEnabled(RadioButton_SearchDate1->isChecked());
  UpDown_SearchDate2->setEnabled(RadioButton_SearchDate2->isChecked());
  DateTimePicker_SearchDate1->setEnabled(RadioButton_SearchDate3->isChecked());
  DateTimePicker_SearchDate2->setEnabled(RadioButton_SearchDate3->isChecked());
  // The extension and the date and size boxes outlast a closed archive:
  // Start follows them again.
  UpdateSearchButton();
}

// Serves both check boxes: each call sets both heights from the current states, so it need not
// know which box was clicked.
void TMain_Form::CheckBox_SearchOptionsClick() {
  Panel_SearchOption1->setFixedHeight(CheckBox_SearchOption1->isChecked() ? kDateOptionsHeight : kCollapsedHeight);
  Panel_SearchOption2->setFixedHeight(CheckBox_SearchOption2->isChecked() ? kSizeOptionsHeight : kCollapsedHeight);
  UpdateSearchButton();
}

void TMain_Form::UpdateSearchButton() {
  // A date or size condition is enough without any text. Case and path matching only refine the
  // text, so they do not count as conditions.
  const bool conditions = !Edit_Search->text().isEmpty() || !Edit_SearchExtName->text().isEmpty() ||
                          CheckBox_SearchOption1->isChecked() || CheckBox_SearchOption2->isChecked();
  // One search at a time, over an open archive.
  Button_SearchStart->setEnabled(conditions && document_.IsOpen() && !searchRunning_);
}

// Negative input becomes 0, as does text that is no number.
int TMain_Form::SearchSizeKB() const { return std::max(NumberIn(Edit_SizeSize), 0); }

// Gives the start of the date range. Today is expected at midnight, so that the counted modes
// start from the beginning of a day, as the picked date does.
TDateTime TMain_Form::SearchDateFrom(TDateTime Today) const {
  if (RadioButton_SearchDate1->isChecked()) return SubtractMonths(UpDown_SearchDate1->value(), Today);
  if (RadioButton_SearchDate2->isChecked()) return SubtractDays(UpDown_SearchDate2->value(), Today);
  return ComposeDateTime(DateTimePicker_SearchDate1->date(), QTime(0, 0));
}

// Runs a whole search inside one call: it locks the buttons, copies the controls into the
// document's search folder, searches, then refreshes the list. Clicks are handled while Search
// works, so the stop button, a tab change or a closing archive can all take effect before it
// returns.
void TMain_Form::RunSearch() {
  TSearchFolder& search = document_.SearchFolder;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Button_SearchStart->setEnabled(false);
  Button_SearchStop->setEnabled(true);
  search.Progress = searchProgress_.get();
  // -1 means that Stop has not been pressed in this run; TFinish tells a stop from a closed
  // archive by it.
  stoppedSearchCount_ = -1;
  // Keeps UpdateSearchButton from enabling Start while the user types during the search. The Enter
  // handlers check that button, so they cannot start a second search either.
  searchRunning_ = true;
  // Undoes the steps above on each way out, including the early return after a tab change. It
  // shows the count too, so the label is updated even when the list is not.
  struct TFinish {
    TMain_Form& form;
    ~TFinish() {
      const TSearchFolder& search = form.document_.SearchFolder;
      // A search that the closing of its archive ended has no count: the
      // close emptied it.
      if (!search.Aborted || form.stoppedSearchCount_ >= 0) {
        // After a stop the count is the one noted at the click: stopped at 12 files, the label
        // shows 12.
        const int found = search.Aborted ? form.stoppedSearchCount_ : search.FileCount();
        form.Label_SearchCount->setText(QStringLiteral("발견된 파일 : ") + IntToThousands(found));
      }
      form.ProgressBar_Search->hide();
      form.Button_SearchStop->setEnabled(false);
      // Has to be reset before UpdateSearchButton, which would otherwise leave Start disabled.
      form.searchRunning_ = false;
      form.UpdateSearchButton();
      QApplication::restoreOverrideCursor();
    }
  } finish{*this};

  // The conditions are copied once, before the search begins, so edits made in the boxes meanwhile
  // apply to the next run.
  search.UseText = !Edit_Search->text().isEmpty();
  search.UseExtension = !Edit_SearchExtName->text().isEmpty();
  search.UseDate = CheckBox_SearchOption1->isChecked();
  search.UseSize = CheckBox_SearchOption2->isChecked();
  search.CaseSensitive = CheckBox_SearchOption3->isChecked();
  // Without text there is nothing to look for in paths, so the check box is then ignored.
  search.TextInPath = search.UseText && CheckBox_SearchOption4->isChecked();
  // The period counts its last day whole: entries of any time that day pass.
  const QDate today = QDate::currentDate();
  // The two counted modes end today; only the period mode takes its end from the second date box.
  const QDate lastDay = RadioButton_SearchDate3->isChecked() ? DateTimePicker_SearchDate2->date() : today;
  search.DateFrom = SearchDateFrom(ComposeDateTime(today, QTime(0, 0)));
  search.DateTo = ComposeDateTime(lastDay, QTime(23, 59, 59, 999));
  search.SizeAtMost = ComboBox_SearchSize->currentIndex() == 1;
  // Kilobytes to bytes: 3 gives 3072. The cast comes before the multiplication because an int
  // would overflow from 2097152 KB on.
  search.SizeLimit = int64_t(SearchSizeKB()) * 1024;
  search.Text = Edit_Search->text();
  search.SetExtension(Edit_SearchExtName->text());

  ProgressBar_Search->show();
  // Clears the rows of the previous search before the new one runs, so they are not on view beside
  // the progress bar.
  ListBond->Model->Empty();
  const bool found = search.Search();
  // The user may have gone to another tab meanwhile: its list stays, and the
  // results show on coming back.
  if (document_.CurrentFolder != &search) return;
  if (found)
    ListBond->Reload();
  else
    ListBond->Model->Empty();
  ListBond->ShowFolderMarks(&search);
  ListView->viewport()->update();
}

void TMain_Form::ClearSearchCount() {
  // If this runs while an aborted search is still ending, the -1 keeps TFinish from writing a
  // count into the label just cleared.
  stoppedSearchCount_ = -1;
  Label_SearchCount->clear();
}

void TMain_Form::Button_SearchStopClick() {
  // The count is taken before the flag is raised, so it matches what had been found at the click.
  // Nothing is halted here: the flag asks the running search to end, and RunSearch then does the
  // tidying up.
  stoppedSearchCount_ = document_.SearchFolder.FileCount();
  document_.SearchFolder.Aborted = true;
}
