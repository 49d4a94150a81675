/*
 * Builds the ten-page settings dialog from constant tables and moves values between its controls
 * and the program's shared options. A table row pairs a control's object name with a pointer to an
 * option member, so loading and storing are loops that find each control by its name. The
 * constructor builds the pages, then loads the options into them; OK runs ApplyOptions, which
 * stores the controls, updates an open main window, saves, and applies the file associations.
 * RunOptionsMode uses the same form without a main window, either shown or, for a silent install,
 * applied without being shown.
 */
#include "Exe/UserInterface/Form_Options.h"
#include "Exe/UserInterface/Options_Install.h"

#include "Exe/Archive/FileAssociations.h"
#include "Exe/Archive/MFArchiveExtList.h"
#include "Exe/Archive/Options_Columns.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/UserInterface_Shell.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/ColorButton.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/Form_AddViewer.h"
#include "Exe/UserInterface/Form_Main.h"
#include "Exe/UserInterface/Form_WidgetTest.h"
#include "Exe/UserInterface/VisualStyles.h"
#include "Exe/UserInterface/Widget.h"
#include "Platform/Registry.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

// RunOptionsMode sets both flags before it creates a form, because the constructor already reads
// InstallMode to tick every association and FormShow reads it to pick the first page.
bool InstallMode = false;
bool SilentInstall = false;

namespace {

// Points to the form constructed last. The destructor clears it only if it still points to the
// form being destroyed, so an older form going away does not wipe out a newer one.
TOptions_Form* g_optionsForm = nullptr;

using BoolOption = bool TMainOptions::*;
using IntOption = int32_t TMainOptions::*;
using ColorOption = TColor TMainOptions::*;

// ---------------------------------------------------------------------------
// The pages' tables

struct TCheckListItem {
  const char16_t* Caption;
  BoolOption Option;  // nullptr for the header row
};
// One check list box of the first page. Name is the object name the box is found by, and an
// entry's index in Items is its row in the box, so the header has to be entry 0 and the order here
// is the order StoreControls reads back.
struct TCheckListTable {
  const char* Name;
  std::vector<TCheckListItem> Items;
};

// The index of a table also picks the column its box is placed in, and table 0 is the one whose
// preview row is tied to a check box on another page. Reordering the tables therefore changes more
// than the look.
const std::array<TCheckListTable, 6> kCheckLists = {{
    {"CheckListBox_Archive",
     {{u"     압축 파일 선택 했을 때", nullptr},
      {u"여기에 풀기", &TMainOptions::ExtractCurrentFolder},
      {u"XXX 폴더에 풀기 (파일명 폴더에 풀기)", &TMainOptions::ExtractSubFolder},
      {u"알아서 풀기", &TMainOptions::ExtractAuto},
      {u"다른 폴더에 풀기", &TMainOptions::ExtractNewFolder},
      {u"EXE로 만들기", &TMainOptions::MakeExe},
      {u"미리보기", &TMainOptions::Preview},
      {u"이메일에 압축파일 첨부하기", &TMainOptions::EMail},
      {u"메일 발송 후 압축파일 삭제하기", &TMainOptions::SendMailAndDelete}}},
    {"CheckListBox_NormalFiles",
     {{u"     일반 파일이나 폴더를 선택 했을 때", nullptr},
      {u"XX.ZIP 으로 압축하기", &TMainOptions::ArchiveToZip},
      {u"XX.EXE 로 압축하기", &TMainOptions::ArchiveToExe},
      {u"XX.CAB 으로 압축하기", &TMainOptions::ArchiveToCab},
      {u"XX.ISO 로 압축하기", &TMainOptions::ArchiveToIso},
      {u"Mofra으로 압축하기", &TMainOptions::ArchiveFromMofra},
      {u"XX.zip으로 압축해서 메일로 첨부하기", &TMainOptions::ArchiveAndEMail}}},
    {"CheckListBox_Folders",
     {{u"     폴더만 여러 개 선택 했을 때", nullptr},
      {u"각 폴더명.zip 으로 압축하기", &TMainOptions::ArchiveToFolderName}}},
    {"CheckListBox_NewFolder",
     {{u"     폴더 바닥에서", nullptr},
      {u"새 폴더", &TMainOptions::NewFolder},
      {u"Mofra 폴더", &TMainOptions::MofraFolder},
      {u"Mofra 폴더 만들 때 아무거나 만들기", &TMainOptions::MofraFolderRandom},
      {u"새 폴더 만들 때 애니메이션 보여주기", &TMainOptions::NewFolderAnimation}}},
    {"CheckListBox_ExplorerMenu",
     {{u"     탐색기 메뉴 관련", nullptr},
      {u"탐색기 메뉴 사용", &TMainOptions::ExplorerMenu},
      {u"모든 메뉴를 계단식으로 배열하기", &TMainOptions::SubMenu},
      {u"탐색기 메뉴에 아이콘 보여주기 ", &TMainOptions::Icon},
      {u"프로그래스 윈도 등장 시 애니메이션", &TMainOptions::ShellExecAnimation}}},
    {"CheckListBox_ETC",
     {{u"     압축하고 상관 없는 것들", nullptr},
      {u"명령 프롬프트 (폴더 바닥과  폴더 선택 시)", &TMainOptions::Cmd},
      {u"*.JPG 파일로 저장하기  (BMP 선택시)", &TMainOptions::BmpToJpg}}},
}};
// Counted with the header as row 0: the five extract and make-EXE rows are 1 to 5, so the preview
// row is 6. A row added or removed above it has to change this number too.
constexpr int kPreviewItem = 6;  // item of CheckListBox_Archive mirrored by CheckBox_Preveiw
const QColor kHeaderColor(0x58, 0x58, 0x58);  // 5789784 (00BBGGRR)

// A plain check box tied to one option. A page function creates it from Name and Caption;
// LoadControls and StoreControls later find it by Name and move its state from and to Option.
struct TCheckOption {
  TOptionsPage Page;
  const char* Name;
  const char16_t* Caption;
  BoolOption Option;
};
// The page functions take these rows by fixed index: 0 to 3 preview, 4 widget, 5 archive, 6 to 9
// toolbars, 10 to 12 explorer window, 13 to 15 file list, 16 to 19 the last page. A row put in the
// middle shifts all later ones, so those indexes must change with it. Each row also needs a page
// that creates its box, since loading uses the pointer from findChild without a test.
const std::array<TCheckOption, 20> kCheckOptions = {{
    {opPreview, "CheckBox_PreviewComment", u"압축파일 설명 보기", &TMainOptions::PreviewComment},
    {opPreview, "CheckBox_ExplorerThumbnail", u"리스트뷰 미리 보기 사용", &TMainOptions::ExplorerThumbnail},
    {opPreview, "CheckBox_ExplorerThumbnailSize", u"파일 크기 표시", &TMainOptions::ExplorerThumbnailSize},
    {opPreview, "CheckBox_ExplorerThumbnailDate", u"수정한 날짜 표시", &TMainOptions::ExplorerThumbnailDate},
    {opWidget, "CheckBox_WidgetFade", u"천천히 등장하기", &TMainOptions::WidgetFade},
    {opArchive, "CheckBox_SplitFileExtIsOld", u"확장명을 옛날 스타일로 만들기( .rar, .r00, .r01, .r02 ... )",
     &TMainOptions::SplitFileExtIsOld},
    {opToolbars, "CheckBox_Reopen", u"다시 열기 사용하기", &TMainOptions::Reopen},
    {opToolbars, "CheckBox_ReopenFullPath", u"전체 경로명 보이기", &TMainOptions::ReopenFullPath},
    {opToolbars, "CheckBox_UsePopupExtractPath", u"풀었던 경로 사용하기", &TMainOptions::UsePopupExtractPath},
    {opToolbars, "CheckBox_UseSetup", u"압축 파일 안에 Setup.exe가 들어있을 때 <설치> 메뉴 사용하기",
     &TMainOptions::UseSetup},
    {opExplorerWindow, "CheckBox_FileExplorerShowHidden", u"숨김 파일 표시함", &TMainOptions::FileExplorerShowHidden},
    {opExplorerWindow, "CheckBox_FileExplorerColorItem", u"암호화 되거나 압축 된 NTFS 파일,",
     &TMainOptions::FileExplorerColorItem},
    {opExplorerWindow, "CheckBox_FileExplorerGridLine", u"탐색창에 선 보이기", &TMainOptions::FileExplorerGridLine},
    {opFileList, "CheckBox_GraphRaito", u"압축률을 그래프로...", &TMainOptions::RaitoIsGraph},
    {opFileList, "CheckBox_ListViewLines", u"리스트뷰에 선 보이기", &TMainOptions::ListViewGridLines},
    {opFileList, "CheckBox_TreeViewLine", u"트리뷰에 점선 보이기", &TMainOptions::TreeViewLine},
    {opETC, "CheckBox_TaskAnimation", u"작업표시줄의 Mofra 아이콘을 애니메이션으로 보여주기",
     &TMainOptions::TaskAnimation},
    {opETC, "CheckBox_SaveExtractPath", u"\"압축 풀기\"의 경로를 이전에 열었던 경로로...", &TMainOptions::SaveExtractPath},
    {opETC, "CheckBox_Magnat", u"메인창을 화면 가장자리에 철썩 달라 붙이기", &TMainOptions::Magnat},
    {opETC, "CheckBox_CloseAfterDownload",
     u"인터넷에서 압축파일을 다운로드시 \"열기\"를 선택했을 때 압축 푼 후 자동으로 종료하기",
     &TMainOptions::CloseAfterDownload},
}};

// A number field with its label. UpDown names the spin box and Edit the line edit inside it;
// values are loaded and stored through the spin box only.
struct TUpDownOption {
  TOptionsPage Page;
  const char* UpDown;
  const char* Edit;
  const char16_t* Label;
  int Min, Max;
  IntOption Option;
  bool CountRule;  // a text outside 5..30 or no number becomes "10"
};
// Also taken by index: 0 on the first page, 1 to 3 in the preview group, 4 and 5 on the toolbars
// page, 6 on the last page.
const std::array<TUpDownOption, 7> kUpDownOptions = {{
    {opExplorerMenu, "UpDown_JpegCompressionQuality", "Edit_JpegCompressionQuality", u"JPEG압축품질", 1, 100,
     &TMainOptions::JpegCompressionQuality, false},
    {opPreview, "UpDown_PreviewWidth", "Edit_PreviewWidth", u"가로 최소", 0, 10000, &TMainOptions::PreviewWidth, false},
    {opPreview, "UpDown_PreviewHeight", "Edit_PreviewHeight", u"세로", 0, 10000, &TMainOptions::PreviewHeight4, false},
    {opPreview, "UpDown_PreviewLeftWidth", "Edit_PreviewLeftWidth", u"왼쪽 창", 0, 10000,
     &TMainOptions::PreviewLeftWidth, false},
    {opToolbars, "UpDown_ReopenCount", "Edit_ReopenCount", u"최대 개수", 5, 30, &TMainOptions::ReopenCount, true},
    {opToolbars, "UpDown_ExtractPathCount", "TntEdit1", u"최대 개수", 0, 100, &TMainOptions::ExtractPathCount, true},
    {opETC, "UpDown_MagnatPower", "Edit_MagnatPower", u"Power", 0, 100, &TMainOptions::MagnatPower, false},
}};

// The position of an item is what gets stored: index 1 of a sort list becomes true, and the status
// list's index is kept as a number. Reordering Items would change the meaning of settings already
// saved.
struct TComboOption {
  const char* Name;
  const char16_t* Label;
  std::vector<const char16_t*> Items;
};
const TComboOption kReopenSort{"ComboBox_ReopenSort", u"순서", {u"사용한 순", u"가나다 순"}};
const TComboOption kReopenStatus{"ComboBox_ReopenStatus", u"없는 파일은", {u"안 보이기", u"비활성으로", u"그냥 보이기"}};
const TComboOption kExtractPathSort{"ComboBox_ExtractPathSort", u"순서", {u"사용한 순", u"가나다 순"}};

// The recent-archives menu shows a missing archive enabled for any stored
// ReopenStatus but 0 and 1, so such a value (from an edited or damaged
// settings file) shows as "그냥 보이기" instead of as no choice at all.
int ReopenStatusIndex(int32_t status) { return status == 0 || status == 1 ? status : 2; }

// PaletteName is the key for the custom colours of one colour button, which are kept apart from
// the chosen colour in Option. Default is handed to the button; it does not replace the option's
// value when the controls are loaded.
struct TColorOption {
  const char* Placeholder;
  const char16_t* Label;
  ColorOption Option;
  const char16_t* PaletteName;
  TColor Default;
};
// Row i belongs to ColorButtons[i], in creating, loading, storing and saving alike, so the two
// must keep the same length and order.
const std::array<TColorOption, 6> kColorOptions = {{
    {"Panel_PreeviewColor", u"바탕 색", &TMainOptions::PreviewBackColor, u"PreviewColor", clWindow},
    {"Panel_PreviewFontColor", u"글꼴 색", &TMainOptions::PreviewFontColor, u"PreviewFontColor", clMenuText},
    {"Panel_PreviewCommentColor", u"설명 배경 색", &TMainOptions::PreviewCommentColor, u"PreviewCommentColor",
     clInfoBk},
    {"Panel_ExplorerThumbnailColor", u"바탕 색", &TMainOptions::ExplorerThumbnailBackColor,
     u"ExplorerThumbnailBackColor", clMenu},
    {"Panel_ExplorerThumbnailTextColor", u"글꼴 색", &TMainOptions::ExplorerThumbnailTextColor,
     u"ExplorerThumbnailTextColor", clWindowText},
    {"Panel_ExplorerThumbnailInfoColor", u"날짜 크기 색", &TMainOptions::ExplorerThumbnailInfoBackColor,
     u"ExplorerThumbnailInfoBackColor", clInfoBk},
}};
const QString kColorButtonSection = QStringLiteral("ColorButtonCustomColors");

// A check box for a part of the main window, whose state is not a member of TMainOptions. Section
// and Value say where that state is read and written when no main window is open.
struct TLayoutBox {
  const char* Name;
  const char16_t* Caption;
  const char16_t* Section;
  const char16_t* Value;
};
const std::array<TLayoutBox, 5> kLayoutBoxes = {{
    {"CheckBox_LeftWindow", u"왼쪽 창", u"PageControl", u"Visible"},
    {"CheckBox_Toolbar", u"도구 모음", u"ToolBar", u"Visible"},
    {"CheckBox_Addressbar", u"주소 표시줄", u"Explorer", u"AddressBar"},
    {"CheckBox_Statusbar", u"상태 표시줄", u"StatusBar", u"Visible"},
    {"CheckBox_ToolbarCaptions", u"도구 이름 표시", u"ToolBar", u"ShowCaptions"},
}};
// Row numbers of kLayoutBoxes, so both must be kept in the same order. LoadLayoutBoxes fills its
// array in that order as well.
enum { lbLeftWindow, lbToolbar, lbAddressbar, lbStatusbar, lbToolbarCaptions };

// The level words from the strongest down, with their radio buttons.
const std::array<const char*, 4> kLevelWords = {"extra", "normal", "fast", "store"};
// Runs parallel to kLevelWords. The shared index is also the button's id in its group, which lets
// StoreControls turn a checked id straight into the word to save.
const std::array<const char16_t*, 4> kLevelCaptions = {u"최대 압축", u"보통", u"빠른 압축", u"압축 안함"};
// One past the last index of kLevelWords, so this id can never be taken for a level.
constexpr int kLastUsedLevel = 4;  // id of "마지막으로 사용한 설정 유지"

// Entry 0 is the common set and entries 1 to 5 are the kinds, as in ColumnSetOfRow. The words are
// joined with those of kColumnWords into object names: row 1 and column 1 give
// "CheckBox_ColumnAllSize". Creating, loading and storing each build this name again, so all three
// must form it the same way.
const std::array<const char*, 6> kColumnSetWords = {"Common", "All", "Folder", "Type", "Date", "Search"};
// The index is the column's place in a TColumnSet, and the captions below follow the same order.
const std::array<const char*, ColumnCount> kColumnWords = {"Name", "Size", "ArcSize", "Raito", "FileType",
                                                           "Date", "Attr", "Path", "Comment"};
const std::array<const char16_t*, ColumnCount> kColumnCaptions = {
    u"이름", u"원본 크기", u"압축 크기", u"압축률", u"종류", u"수정한 날짜", u"특성", u"경로", u"설명"};
// Tab k shows the set of kind k, which is word k + 1 in kColumnSetWords because the common set has
// no tab.
const std::array<const char16_t*, 5> kColumnTabs = {u"전체", u"폴더", u"종류", u"날짜", u"검색"};

// The set of a column word row: 0 common, then the kinds 0..4.
TColumnSet& ColumnSetOfRow(int row) { return row == 0 ? CommonColumnSet : GetColumnSetOfKind(row - 1); }

QString Text(const char16_t* text) { return QString::fromUtf16(text); }

// ---------------------------------------------------------------------------
// Small controls

// An up-down with its edit. The count fields take digits only and put "10"
// in place of a text that is no number or lies outside 5..30 when left.
class TUpDown : public QSpinBox {
 public:
  TUpDown(QWidget* parent, const TUpDownOption& row) : QSpinBox(parent), countRule_(row.CountRule) {
    setObjectName(QLatin1String(row.UpDown));
    lineEdit()->setObjectName(QLatin1String(row.Edit));
    setRange(row.Min, row.Max);
  }

 protected:
  // Qt calls this on each change of the text. Invalid refuses the change, so a letter or a sign
  // never gets into a count field; Intermediate lets the text stand while typing and sends it to
  // fixup once the field is left. Typing 12 passes through "1", which is Intermediate, to "12",
  // which is Acceptable. "50" and an empty text stay Intermediate.
  QValidator::State validate(QString& input, int& pos) const override {
    if (!countRule_) return QSpinBox::validate(input, pos);
    for (QChar c : input) {
      if (!c.isDigit()) return QValidator::Invalid;
    }
    bool ok = false;
    const int value = input.toInt(&ok);
    // The fixed limits 5 and 30 and the row's own range must both hold, so the narrower of the two
    // decides.
    return ok && value >= 5 && value <= 30 && value >= minimum() && value <= maximum() ? QValidator::Acceptable
                                                                                     : QValidator::Intermediate;
  }
  // Runs when the field is left with a text that is not acceptable. "10" lies within 5..30 and
  // within the range of both count rows, so the corrected text passes the check that follows.
  void fixup(QString& input) const override {
    if (countRule_)
      input = QStringLiteral("10");
    else
      QSpinBox::fixup(input);
  }

 private:
  bool countRule_;
};

// The object name is the key for findChild, which returns the first match below the form. Names
// must therefore be unique across all pages, not just within one.
QCheckBox* NewCheckBox(QWidget* parent, const char* name, const QString& caption) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(QLatin1String(name));
  return box;
}

QRadioButton* NewRadio(QWidget* parent, const QString& name, const QString& caption) {
  auto* radio = new QRadioButton(caption, parent);
  radio->setObjectName(name);
  return radio;
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  return button;
}

QLabel* NewPicture(QWidget* parent, const char* name, const char* resource) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setPixmap(QPixmap(QLatin1String(resource)));
  return label;
}

// A layout created with the group as its parent installs itself on the group. AddToGroup depends
// on that, since it adds through group->layout().
QGroupBox* NewGroup(QWidget* parent, const QString& title) {
  auto* group = new QGroupBox(title, parent);
  new QVBoxLayout(group);
  return group;
}

// The page has no parent until the constructor hands it to addTab. Up to then a findChild on the
// form does not reach its controls, so page functions work with local pointers and leave lookups
// by name to handlers that run later.
QWidget* NewPage(const char* name) {
  auto* page = new QWidget;
  page->setObjectName(QLatin1String(name));
  return page;
}

void AddToGroup(QGroupBox* group, QWidget* widget) { group->layout()->addWidget(widget); }

QComboBox* NewCombo(QWidget* parent, const TComboOption& table) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QLatin1String(table.Name));
  for (const char16_t* item : table.Items) combo->addItem(Text(item));
  return combo;
}

// A labelled row: label, control and an optional unit after it.
QWidget* LabelledRow(QWidget* parent, const QString& label, QWidget* control, const QString& unit = QString()) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel(label, row));
  // The control comes in as a child of the group or page and moves into the row. Lookups by name
  // still find it, because findChild searches all levels.
  control->setParent(row);
  layout->addWidget(control);
  if (!unit.isEmpty()) layout->addWidget(new QLabel(unit, row));
  layout->addStretch();
  return row;
}

// The gallery's items: the skin's picture, its name (bold), the home page
// and designer in grey, and the check picture of the chosen skin. "default"
// (item 0) has no picture, so item i shows picture i - 1: each skin shows its
// own picture, not its neighbour's.
class TWidgetGalleryDelegate : public QStyledItemDelegate {
 public:
  // Keeps references to the form's picture list, info list and chosen name rather than copies. A
  // refilled gallery or a newly ticked skin therefore shows at the next repaint, but the three
  // objects must exist for as long as the delegate paints.
  TWidgetGalleryDelegate(QObject* parent, const std::vector<QImage>& images, const QStringList& infos,
                         const QString& selected)
      : QStyledItemDelegate(parent), images_(images), infos_(infos), selected_(selected) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect r = option.rect;
    painter->save();
    painter->fillRect(r, Qt::white);
    const size_t row = size_t(index.row());
    // The first test stops the unsigned row - 1 from wrapping round at row 0; the second leaves
    // the picture out when there are fewer pictures than names.
    if (row >= 1 && row - 1 < images_.size()) painter->drawImage(r.left() + 10, r.top() + 5, images_[row - 1]);
    const QString name = index.data().toString();
    QFont font = option.font;
    font.setBold(true);
    font.setPixelSize(13);
    painter->setFont(font);
    painter->setPen(Qt::black);
    const QFontMetrics bold(font);
    painter->drawText(r.left() + 245, r.top() + 8 + bold.ascent(),
                      name == QLatin1String("default") ? QStringLiteral("기본") : name);
    // value() gives an empty string when there is no info for the row, so the grey lines are
    // simply left out.
    const QString info = infos_.value(index.row());
    if (info.contains(u';')) {
      font.setBold(false);
      painter->setFont(font);
      painter->setPen(Qt::gray);
      // The part after the semicolon is drawn above the part before it: "abc;def" puts "def" at
      // offset 30 and "abc" at offset 45.
      const qsizetype semicolon = info.indexOf(u';');
      painter->drawText(r.left() + 220, r.top() + 45 + bold.ascent(), info.left(semicolon));
      painter->drawText(r.left() + 220, r.top() + 30 + bold.ascent(), info.mid(semicolon + 1));
    }
    // Being chosen and being the current row are separate states. The check picture follows the
    // chosen name, while the frame below follows the list's selection, so they can be on different
    // rows.
    const bool chosen = name.compare(selected_, Qt::CaseInsensitive) == 0;
    // This place has to stay inside the click area that ListBox_WidgetMouseDown tests, which
    // starts at 220, 3 and is 21 pixels on each side.
    painter->drawPixmap(r.left() + 223, r.top() + 6,
                        QPixmap(chosen ? QStringLiteral(":/CheckBoxTrue.png") : QStringLiteral(":/CheckBoxFalse.png")));
    if (option.state & QStyle::State_Selected) {
      painter->setPen(QPen(kHeaderColor, 3));
      painter->setBrush(Qt::NoBrush);
      // The inset keeps the whole 3-pixel pen inside the item, so no part of the frame is left on
      // a neighbouring row.
      painter->drawRect(r.adjusted(2, 2, -3, -3));
    }
    painter->restore();
  }
  // The offsets in paint are fixed, so the item size is fixed too and does not depend on the font
  // or the text.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(400, 102); }

 private:
  const std::vector<QImage>& images_;
  const QStringList& infos_;
  const QString& selected_;
};

}  // namespace

TOptions_Form* OptionsFormInstance() { return g_optionsForm; }

// ---------------------------------------------------------------------------
// Shapes

TShape::TShape(QWidget* parent, TShapeType Shape) : QWidget(parent), Shape(Shape) {}

// Insets the shape by half the pen so that the outline's outer edge meets the widget's edge; a pen
// width of 0 counts as 1. The square kinds then take the shorter side and centre it. A 150 x 97
// widget with a pen of 1 gives a rectangle of 149 x 96, or a square with a side of 96.
QRectF TShape::ShapeRect() const {
  const int pen = std::max(1, Pen.width());
  QRectF r(pen / 2.0, pen / 2.0, width() - pen, height() - pen);
  if (Shape == stSquare || Shape == stRoundSquare || Shape == stCircle) {
    const double side = std::min(r.width(), r.height());
    r = QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
  }
  return r;
}

void TShape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(Pen);
  painter.setBrush(Brush);
  const QRectF r = ShapeRect();
  switch (Shape) {
    case stRectangle:
    case stSquare:
      painter.drawRect(r);
      break;
    case stRoundRect:
    case stRoundSquare:
      painter.drawRoundedRect(r, 2.5, 2.5);  // a 5 x 5 corner ellipse
      break;
    case stEllipse:
    case stCircle:
      painter.drawEllipse(r);
      break;
  }
}

// ---------------------------------------------------------------------------
// Creation

TOptions_Form::TOptions_Form(QWidget* parent) : QDialog(parent) {
  g_optionsForm = this;
  setObjectName(QStringLiteral("Options_Form"));
  setWindowTitle(QStringLiteral("Mofra 환경 설정"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(632, 453);

  PageControl = new QTabWidget(this);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  // Ten captions share the dialog's width.
  PageControl->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 4px 5px; }"));
  // The position in this list is the tab index, so it has to agree with the TOptionsPage values
  // passed to setCurrentIndex. All pages are created and added before LoadControls runs, since
  // that looks up controls from every page.
  const std::pair<QWidget*, const char16_t*> pages[] = {
      {CreateExplorerMenuPage(), u"탐색기 메뉴"}, {CreateShellLinkPage(), u"아이콘 연결"},
      {CreatePreviewPage(), u"미리 보기"},       {CreateWidgetPage(), u"위젯"},
      {CreateArchivePage(), u"압축"},            {CreateToolbarsPage(), u"도구 모음"},
      {CreateExplorerWindowPage(), u"탐색창"},   {CreateFileListPage(), u"파일 목록"},
      {CreateViewerLinkPage(), u"뷰어 연결"},    {CreateETCPage(), u"기타 설정"},
  };
  for (const auto& [page, caption] : pages) PageControl->addTab(page, Text(caption));
  Button_OK = NewButton(this, "Button_OK", QStringLiteral("확인(&O)"));
  Button_OK->setDefault(true);
  Button_Cancel = NewButton(this, "Button_Cancel", QStringLiteral("취소"));
  // ApplyOptions has to read the controls before the dialog ends. A failed save brings up the
  // message but does not keep the dialog open: accept() follows in both cases.
  connect(Button_OK, &QPushButton::clicked, this, [this] {
    // The options stay in effect for this run; the user learns that the
    // next run will not have them.
    if (!ApplyOptions())
      ShowInformation(QStringLiteral("설정을 저장할 수 없습니다.\r\r") +
                      Platform::RegistryFilePath(Platform::RegistryRoot::CurrentUser));
    accept();
  });
  // Nothing needs to be undone here: the option controls are copied to the shared options only by
  // ApplyOptions, so rejecting the dialog just drops their state.
  connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button_OK);
  buttons->addWidget(Button_Cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl, 1);
  layout->addLayout(buttons);

  // The picture and the frame share one grid cell of the explorer window page, so exactly one of
  // them may be visible.
  Image7->setVisible(ThemesEnabled());
  Shape12->setVisible(!ThemesEnabled());
  // The options must be loaded before LoadControls copies them into the controls.
  LoadOptions(0);
  LoadControls();
  PageControl->setCurrentIndex(opExplorerMenu);
  ApplyDialogFont(this);
  // Has to come after LoadControls, which rebuilds the association list from the desktop's present
  // state and would wipe out these ticks. They are only ticks until ApplyOptions runs.
  if (InstallMode) CheckAllAssociations();
}

// The custom colours of the buttons are saved here, so they are kept however the dialog ended, by
// Cancel too. The buttons still exist at this point, because Qt deletes child widgets only after
// this body has run.
TOptions_Form::~TOptions_Form() {
  for (size_t i = 0; i < kColorOptions.size(); ++i)
    SaveColorButtonColors(*ColorButtons[i], QString::fromUtf16(kSettingsRoot), kColorButtonSection,
                          Text(kColorOptions[i].PaletteName));
  CloseWidgetTest();
  // The form may itself be registered as the main form, which RunOptionsMode does. Clearing the
  // entry keeps others from finding a pointer to a destroyed form.
  if (MainForm() == this) SetMainForm(nullptr);
  if (g_optionsForm == this) g_optionsForm = nullptr;
}

QWidget* TOptions_Form::CreateExplorerMenuPage() {
  QWidget* page = NewPage("TabSheet_ExplorerMenu");
  auto* grid = new QGridLayout(page);
  QVBoxLayout* columns[2] = {new QVBoxLayout, new QVBoxLayout};
  // Archive, folders and menu on the left; files, new folders and the rest on the right.
  constexpr int kColumnOf[6] = {0, 1, 0, 1, 0, 1};
  for (size_t i = 0; i < kCheckLists.size(); ++i) {
    auto* box = new QListWidget(page);
    box->setObjectName(QLatin1String(kCheckLists[i].Name));
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Mouse events of a list arrive at its viewport, not at the list, so the filter is installed
    // there. eventFilter gets back to the list through the viewport's parent.
    box->viewport()->installEventFilter(this);
    columns[kColumnOf[i]]->addWidget(box);
    // One half of a two-way link; the other half is in CreatePreviewPage. Each side signals only a
    // real change of state, so the echo ends after one round instead of going back and forth.
    if (i == 0)
      connect(box, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // This also runs while LoadControls fills the box. That works because all pages, and with
        // them CheckBox_Preveiw, have been created by then.
        if (item->listWidget()->row(item) == kPreviewItem) MirrorPreviewItem();
      });
  }
  for (QVBoxLayout* column : columns) column->addStretch();
  grid->addLayout(columns[0], 0, 0);
  grid->addLayout(columns[1], 0, 1);
  grid->addWidget(LabelledRow(page, Text(kUpDownOptions[0].Label), new TUpDown(page, kUpDownOptions[0])), 1, 0);
  return page;
}

QWidget* TOptions_Form::CreateShellLinkPage() {
  QWidget* page = NewPage("TabSheet_ShellLink");
  ListView_Icons = new QListWidget(page);
  ListView_Icons->setObjectName(QStringLiteral("ListView_Icons"));
  ListView_Icons->setViewMode(QListView::ListMode);
  // Together with wrapping, this fills the list downwards and then goes on in a new column to the
  // right; the Adjust mode lays it out again when the width changes.
  ListView_Icons->setFlow(QListView::TopToBottom);
  ListView_Icons->setWrapping(true);
  ListView_Icons->setResizeMode(QListView::Adjust);
  ListView_Icons->setGridSize(QSize(90, 20));
  ListView_Icons->setSpacing(5);
  auto* button = NewButton(page, "Button_AllMofra", QStringLiteral("몽땅 연결"));
  connect(button, &QPushButton::clicked, this, &TOptions_Form::CheckAllAssociations);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(ListView_Icons, 1);
  layout->addWidget(button, 0, Qt::AlignRight);
  return page;
}

QWidget* TOptions_Form::CreatePreviewPage() {
  QWidget* page = NewPage("TabSheet_Preview");
  auto* layout = new QGridLayout(page);
  QGroupBox* context = NewGroup(page, QStringLiteral("콘텍스트 미리보기"));
  CheckBox_Preveiw = NewCheckBox(context, "CheckBox_Preveiw", QStringLiteral("콘텍스트 미리보기 사용"));
  // The list box belongs to another page, so it is looked up when the signal comes rather than
  // now. Its rows are added by LoadControls, and item() gives null before that, so nothing may
  // toggle this check box earlier.
  connect(CheckBox_Preveiw, &QCheckBox::toggled, this, [this](bool on) {
    QListWidgetItem* item = findChild<QListWidget*>(QLatin1String(kCheckLists[0].Name))->item(kPreviewItem);
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  });
  AddToGroup(context, CheckBox_Preveiw);
  AddToGroup(context, NewCheckBox(context, kCheckOptions[0].Name, Text(kCheckOptions[0].Caption)));
  for (size_t i = 1; i <= 3; ++i)
    AddToGroup(context, LabelledRow(context, Text(kUpDownOptions[i].Label), new TUpDown(context, kUpDownOptions[i]),
                                    QStringLiteral("픽셀")));
  // Radio buttons with the same parent exclude each other in Qt. A widget of their own makes these
  // two a pair without a button group.
  auto* click = new QWidget(context);
  auto* clickLayout = new QHBoxLayout(click);
  clickLayout->setContentsMargins(0, 0, 0, 0);
  clickLayout->addWidget(new QLabel(QStringLiteral("미리 보기 클릭"), click));
  clickLayout->addWidget(NewRadio(click, QStringLiteral("RadioButton_Open"), QStringLiteral("Mofra으로 열기")));
  clickLayout->addWidget(NewRadio(click, QStringLiteral("RadioButton_AutoExtract"), QStringLiteral("알아서 풀기")));
  clickLayout->addStretch();
  AddToGroup(context, click);
  QGroupBox* thumbnails = NewGroup(page, QStringLiteral("리스트뷰 미리 보기"));
  for (size_t i = 1; i <= 3; ++i)
    AddToGroup(thumbnails, NewCheckBox(thumbnails, kCheckOptions[i].Name, Text(kCheckOptions[i].Caption)));
  QGroupBox* colours[2] = {context, thumbnails};
  for (size_t i = 0; i < kColorOptions.size(); ++i) {
    // Colours 0 to 2 go to the first group and 3 to 5 to the second: i = 4 gives 4 / 3 = 1.
    QGroupBox* group = colours[i / 3];
    auto* button = new TColorButton(group);
    button->setObjectName(QLatin1String(kColorOptions[i].Placeholder));
    button->setFixedSize(90, 20);
    ColorButtons[i] = button;
    AddToGroup(group, LabelledRow(group, Text(kColorOptions[i].Label), button));
  }
  QLabel* contextPicture = NewPicture(page, "Image_Preview1", ":/OptionsPreview1.png");
  QLabel* thumbnailPicture = NewPicture(page, "Image_Preview2", ":/OptionsPreview2.png");
  for (QLabel* picture : {contextPicture, thumbnailPicture}) {
    picture->setScaledContents(true);
    picture->setFixedSize(150, 100);
  }
  layout->addWidget(context, 0, 0);
  layout->addWidget(contextPicture, 1, 0, Qt::AlignCenter);
  layout->addWidget(thumbnails, 0, 1);
  layout->addWidget(thumbnailPicture, 1, 1, Qt::AlignCenter);
  return page;
}

QWidget* TOptions_Form::CreateWidgetPage() {
  QWidget* page = NewPage("TabSheet_Widget");
  ListBox_Widget = new QListWidget(page);
  ListBox_Widget->setObjectName(QStringLiteral("ListBox_Widget"));
  // A view does not take ownership of its delegate, so the list is made its parent and deletes it.
  ListBox_Widget->setItemDelegate(new TWidgetGalleryDelegate(ListBox_Widget, widgetImages_, WidgetInfoList,
                                                             SelectedWidget));
  ListBox_Widget->viewport()->installEventFilter(this);
  connect(ListBox_Widget, &QListWidget::itemDoubleClicked, this, &TOptions_Form::ListBox_WidgetDblClick);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(ListBox_Widget, 1);
  auto* row = new QHBoxLayout;
  row->addWidget(NewCheckBox(page, kCheckOptions[4].Name, Text(kCheckOptions[4].Caption)));
  row->addStretch();
  row->addWidget(new QLabel(QStringLiteral("더블클릭 -> 위젯 미리보기"), page));
  layout->addLayout(row);
  return page;
}

QWidget* TOptions_Form::CreateArchivePage() {
  QWidget* page = NewPage("TabSheet_Archive");
  auto* layout = new QVBoxLayout(page);
  QGroupBox* dialog = NewGroup(page, QStringLiteral("압축하기 대화 상자에서 기본 압축률"));
  DeflateGroup = new QButtonGroup(page);
  for (int level = 0; level < 4; ++level) {
    // Ids and names count in opposite directions: id 0, the strongest level, is
    // RadioButton_DeflateType3, and id 3 is RadioButton_DeflateType0.
    QRadioButton* radio = NewRadio(dialog, QStringLiteral("RadioButton_DeflateType%1").arg(3 - level),
                                   Text(kLevelCaptions[size_t(level)]));
    DeflateGroup->addButton(radio, level);
    AddToGroup(dialog, radio);
  }
  QRadioButton* last = NewRadio(dialog, QStringLiteral("RadioButton_DeflateTypeLast"),
                                QStringLiteral("마지막으로 사용한 설정 유지"));
  DeflateGroup->addButton(last, kLastUsedLevel);
  AddToGroup(dialog, last);
  QGroupBox* explorer = NewGroup(page, QStringLiteral("탐색기로 압축했을 때 압축률"));
  ExplorerDeflateGroup = new QButtonGroup(page);
  // Only the first three levels are offered here, so ids run from 0 to 2 and "store" cannot be
  // chosen for this option.
  for (int level = 0; level < 3; ++level) {
    QRadioButton* radio = NewRadio(explorer, QStringLiteral("RadioButton_ExplorerDeflateType%1").arg(3 - level),
                                   Text(kLevelCaptions[size_t(level)]));
    ExplorerDeflateGroup->addButton(radio, level);
    AddToGroup(explorer, radio);
  }
  QGroupBox* split = NewGroup(page, QStringLiteral("RAR 분할 파일"));
  AddToGroup(split, NewCheckBox(split, kCheckOptions[5].Name, Text(kCheckOptions[5].Caption)));
  for (QWidget* group : {dialog, explorer, split}) layout->addWidget(group);
  layout->addStretch();
  return page;
}

QWidget* TOptions_Form::CreateToolbarsPage() {
  QWidget* page = NewPage("TabSheet_Toolbars");
  auto* layout = new QGridLayout(page);
  QGroupBox* window = NewGroup(page, QStringLiteral("메인 창"));
  for (const TLayoutBox& box : kLayoutBoxes) AddToGroup(window, NewCheckBox(window, box.Name, Text(box.Caption)));
  QGroupBox* reopen = NewGroup(page, QStringLiteral("다시 열기"));
  AddToGroup(reopen, NewCheckBox(reopen, kCheckOptions[6].Name, Text(kCheckOptions[6].Caption)));
  AddToGroup(reopen, LabelledRow(reopen, Text(kUpDownOptions[4].Label), new TUpDown(reopen, kUpDownOptions[4])));
  AddToGroup(reopen, LabelledRow(reopen, Text(kReopenSort.Label), NewCombo(reopen, kReopenSort)));
  AddToGroup(reopen, LabelledRow(reopen, Text(kReopenStatus.Label), NewCombo(reopen, kReopenStatus)));
  AddToGroup(reopen, NewCheckBox(reopen, kCheckOptions[7].Name, Text(kCheckOptions[7].Caption)));
  Button_DeleteReopenItmes = NewButton(reopen, "Button_DeleteReopenItmes", QStringLiteral("목록 지우기"));
  connect(Button_DeleteReopenItmes, &QPushButton::clicked, this, &TOptions_Form::Button_DeleteReopenItmesClick);
  AddToGroup(reopen, Button_DeleteReopenItmes);
  QGroupBox* paths = NewGroup(page, QStringLiteral("풀었던 경로"));
  AddToGroup(paths, NewCheckBox(paths, kCheckOptions[8].Name, Text(kCheckOptions[8].Caption)));
  AddToGroup(paths, LabelledRow(paths, Text(kUpDownOptions[5].Label), new TUpDown(paths, kUpDownOptions[5])));
  AddToGroup(paths, LabelledRow(paths, Text(kExtractPathSort.Label), NewCombo(paths, kExtractPathSort)));
  QPushButton* clearPaths = NewButton(paths, "TntButton1", QStringLiteral("목록  지우기"));
  // Runs on the click itself and not through ApplyOptions, so leaving the dialog with Cancel does
  // not take it back.
  connect(clearPaths, &QPushButton::clicked, this, [] { ClearExtractPathList(); });
  AddToGroup(paths, clearPaths);
  QGroupBox* setup = NewGroup(page, QStringLiteral("설치 메뉴"));
  AddToGroup(setup, NewCheckBox(setup, kCheckOptions[9].Name, Text(kCheckOptions[9].Caption)));
  layout->addWidget(window, 0, 0);
  // The reopen group spans rows 0 and 1 on the right and the paths group rows 1 and 2 on the left,
  // so both columns fill the height although their groups differ in size.
  layout->addWidget(reopen, 0, 1, 2, 1);
  layout->addWidget(paths, 1, 0, 2, 1);
  layout->addWidget(setup, 2, 1);
  return page;
}

QWidget* TOptions_Form::CreateExplorerWindowPage() {
  QWidget* page = NewPage("TabSheet_ExplorerWindow");
  auto* layout = new QGridLayout(page);
  // Both radio buttons have the page as parent, which makes them exclude each other.
  auto* hide = NewRadio(page, QStringLiteral("RadioButton_FileExplorerHide"), QStringLiteral("파일 탐색창 사용 안함"));
  auto* show = NewRadio(page, QStringLiteral("RadioButton_FileExplorerShow"), QStringLiteral("파일 탐색창 사용함 "));
  QLabel* hidePicture = NewPicture(page, "Image_PreviewExplorer1", ":/OptionsExplorerHide.png");
  QLabel* showPicture = NewPicture(page, "Image_PreviewExplorer2", ":/OptionsExplorerShow.png");
  for (QLabel* picture : {hidePicture, showPicture}) {
    // A QLabel has no click signal, so eventFilter recognises the picture by its object name and
    // ticks the radio button under it.
    picture->installEventFilter(this);
    picture->setScaledContents(true);
    picture->setFixedSize(180, 117);
  }
  layout->addWidget(hidePicture, 0, 0);
  layout->addWidget(showPicture, 0, 1);
  layout->addWidget(hide, 1, 0);
  layout->addWidget(show, 1, 1);
  QGroupBox* options = NewGroup(page, QStringLiteral("탐색창"));
  AddToGroup(options, NewCheckBox(options, kCheckOptions[10].Name, Text(kCheckOptions[10].Caption)));
  auto* colourRow = new QWidget(options);
  auto* colourLayout = new QHBoxLayout(colourRow);
  colourLayout->setContentsMargins(0, 0, 0, 0);
  colourLayout->addWidget(NewCheckBox(colourRow, kCheckOptions[11].Name, Text(kCheckOptions[11].Caption)));
  // Carries on the sentence that the check box caption before it begins. Because it is a widget of
  // its own, eventFilter has to pass a click on it to the check box.
  auto* label = new QLabel(QStringLiteral("숨김 파일을 컬러로 표시"), colourRow);
  label->setObjectName(QStringLiteral("TntLabel18"));
  label->installEventFilter(this);
  colourLayout->addWidget(label);
  colourLayout->addStretch();
  AddToGroup(options, colourRow);
  AddToGroup(options, NewCheckBox(options, kCheckOptions[12].Name, Text(kCheckOptions[12].Caption)));
  layout->addWidget(options, 2, 0);
  // The window drawn with the desktop's look, or a plain frame without it.
  auto* picture = NewPicture(page, "Image7", ":/OptionsExplorer.png");
  picture->setScaledContents(true);
  picture->setFixedSize(150, 97);
  Image7 = picture;
  auto* frame = new TShape(page, TShape::stRoundRect);
  frame->setObjectName(QStringLiteral("Shape12"));
  frame->Pen = QPen(QColor(0x80, 0x80, 0x80));
  frame->Brush = Qt::NoBrush;
  frame->setFixedSize(150, 97);
  Shape12 = frame;
  layout->addWidget(Image7, 2, 1, Qt::AlignCenter);
  layout->addWidget(Shape12, 2, 1, Qt::AlignCenter);
  layout->setRowStretch(3, 1);
  return page;
}

QWidget* TOptions_Form::CreateFileListPage() {
  QWidget* page = NewPage("TntTabSheet1");
  auto* layout = new QVBoxLayout(page);
  CheckBox_ColumnsCommon = NewCheckBox(page, "CheckBox_ColumnsCommon", QStringLiteral("모든 탭을 동일하게 설정"));
  layout->addWidget(CheckBox_ColumnsCommon);
  const auto columnBoxes = [](QWidget* parent, int setRow) {
    auto* grid = new QGridLayout(parent);
    for (int column = 0; column < ColumnCount; ++column) {
      auto* box = new QCheckBox(Text(kColumnCaptions[size_t(column)]), parent);
      box->setObjectName(QStringLiteral("CheckBox_Column%1%2")
                             .arg(QLatin1String(kColumnSetWords[size_t(setRow)]), QLatin1String(kColumnWords[size_t(column)])));
      if (column == 0) {
        box->setChecked(true);
        box->setEnabled(false);
      }
      grid->addWidget(box, column / 3, column % 3);
    }
  };
  Panel_CommonColumns = new QWidget(page);
  Panel_CommonColumns->setObjectName(QStringLiteral("Panel_CommonColumns"));
  columnBoxes(Panel_CommonColumns, 0);
  PageControl_Columns = new QTabWidget(page);
  PageControl_Columns->setObjectName(QStringLiteral("PageControl_Columns"));
  for (int kind = 0; kind < 5; ++kind) {
    auto* tab = new QWidget(PageControl_Columns);
    columnBoxes(tab, kind + 1);
    PageControl_Columns->addTab(tab, Text(kColumnTabs[size_t(kind)]));
  }
  // Shows either the common boxes or the tabs with one set for each kind. Hiding a set does not
  // clear its boxes.
  connect(CheckBox_ColumnsCommon, &QCheckBox::toggled, this, [this](bool common) {
    PageControl_Columns->setVisible(!common);
    Panel_CommonColumns->setVisible(common);
  });
  layout->addWidget(Panel_CommonColumns);
  layout->addWidget(PageControl_Columns);
  QGroupBox* views = NewGroup(page, QStringLiteral("리스트뷰, 트리뷰"));
  for (size_t i = 13; i <= 15; ++i)
    AddToGroup(views, NewCheckBox(views, kCheckOptions[i].Name, Text(kCheckOptions[i].Caption)));
  layout->addWidget(views);
  layout->addStretch();
  return page;
}

QWidget* TOptions_Form::CreateViewerLinkPage() {
  QWidget* page = NewPage("TabSheet_ViewerLink");
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new QLabel(
      QStringLiteral("리스트뷰에서 선택된 파일을 더블클릭했을때 압축을 푼 후 실행할 프로그램을 설정합니다."), page));
  ListView_Viewers = new QTreeWidget(page);
  ListView_Viewers->setObjectName(QStringLiteral("ListView_Viewers"));
  ListView_Viewers->setRootIsDecorated(false);
  ListView_Viewers->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Rows change only through the three buttons. Typing into a cell would get round the duplicate
  // test and end up in the saved list.
  ListView_Viewers->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView_Viewers->setHeaderLabels({QStringLiteral("확장명"), QStringLiteral("파일 형식"), QStringLiteral("연결된 프로그램")});
  const int widths[3] = {80, 150, 150};
  for (int column = 0; column < 3; ++column) ListView_Viewers->header()->resizeSection(column, widths[column]);
  connect(ListView_Viewers, &QTreeWidget::itemSelectionChanged, this, &TOptions_Form::UpdateViewerButtons);
  layout->addWidget(ListView_Viewers, 1);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("설정되지 않은 형식은 기본 프로그램을 사용합니다. "), page));
  row->addStretch();
  auto* add = NewButton(page, "Button_AddViewer", QStringLiteral("추가"));
  Button_EditViewer = NewButton(page, "Button_EditViewer", QStringLiteral("변경"));
  Button_DeleteViewer = NewButton(page, "Button_DeleteViewer", QStringLiteral("삭제"));
  Button_EditViewer->setEnabled(false);
  Button_DeleteViewer->setEnabled(false);
  connect(add, &QPushButton::clicked, this, &TOptions_Form::Button_AddViewerClick);
  connect(Button_EditViewer, &QPushButton::clicked, this, &TOptions_Form::Button_EditViewerClick);
  connect(Button_DeleteViewer, &QPushButton::clicked, this, &TOptions_Form::Button_DeleteViewerClick);
  for (QPushButton* button : {add, Button_EditViewer, Button_DeleteViewer}) row->addWidget(button);
  layout->addLayout(row);
  return page;
}

QWidget* TOptions_Form::CreateETCPage() {
  QWidget* page = NewPage("TabSheet_ETC");
  auto* layout = new QVBoxLayout(page);
  for (size_t i = 16; i <= 19; ++i) {
    layout->addWidget(NewCheckBox(page, kCheckOptions[i].Name, Text(kCheckOptions[i].Caption)));
    // Row 18 is the box for sticking to the screen edge, so its strength field is placed right
    // below it.
    if (i == 18) layout->addWidget(LabelledRow(page, Text(kUpDownOptions[6].Label), new TUpDown(page, kUpDownOptions[6])));
  }
  layout->addStretch();
  return page;
}

// ---------------------------------------------------------------------------
// Loading

void TOptions_Form::LoadControls() {
  // Every table row needs its control by now, as the results of findChild are used without a null
  // test. It is meant to run once for each form: check list rows are appended without clearing the
  // box, so a second call would double them.
  TMainOptions& options = MainOptions();
  for (const TCheckListTable& table : kCheckLists) {
    auto* box = findChild<QListWidget*>(QLatin1String(table.Name));
    for (const TCheckListItem& row : table.Items) {
      auto* item = new QListWidgetItem(Text(row.Caption), box);
      // Without the user-checkable flag and without a check state the header shows no check mark.
      // It has no option either, so the rest of the loop must be skipped for it.
      if (!row.Option) {  // the header row
        item->setFlags(Qt::ItemIsEnabled);
        item->setBackground(kHeaderColor);
        item->setForeground(Qt::white);
        continue;
      }
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      item->setCheckState(options.*row.Option ? Qt::Checked : Qt::Unchecked);
    }
    // The scroll bar is switched off, so the box has to be tall enough for all its rows. Rows are
    // taken to be as high as the first: 9 rows of 18 pixels and a frame of 1 give 9 * 18 + 2 =
    // 164.
    box->setFixedHeight(box->sizeHintForRow(0) * box->count() + 2 * box->frameWidth());
  }
  CheckBox_Preveiw->setChecked(options.Preview);
  for (const TCheckOption& check : kCheckOptions)
    findChild<QCheckBox*>(QLatin1String(check.Name))->setChecked(options.*check.Option);
  // setValue limits the number to the field's range. A stored ReopenCount of 50 shows as 30, and
  // pressing OK then saves 30.
  for (const TUpDownOption& row : kUpDownOptions)
    findChild<QSpinBox*>(QLatin1String(row.UpDown))->setValue(options.*row.Option);
  findChild<QRadioButton*>(options.PreviewAutoExtract ? QStringLiteral("RadioButton_AutoExtract")
                                                      : QStringLiteral("RadioButton_Open"))
      ->setChecked(true);
  findChild<QRadioButton*>(options.FileExplorerShow ? QStringLiteral("RadioButton_FileExplorerShow")
                                                    : QStringLiteral("RadioButton_FileExplorerHide"))
      ->setChecked(true);
  int level = 1;  // "보통" for any other word
  for (size_t i = 0; i < kLevelWords.size(); ++i)
    if (options.DefaultDeflateType == QLatin1String(kLevelWords[i])) level = int(i);
  // The "last used" choice wins over the stored level word, since only one button of the group can
  // be checked.
  DeflateGroup->button(options.LastDeflateType ? kLastUsedLevel : level)->setChecked(true);
  // The same fallback as above. As the group has only three levels, a stored "store" also shows as
  // the normal level.
  int explorerLevel = 1;
  for (size_t i = 0; i < 3; ++i)
    if (options.ExplorerDeflateType == QLatin1String(kLevelWords[i])) explorerLevel = int(i);
  ExplorerDeflateGroup->button(explorerLevel)->setChecked(true);
  findChild<QComboBox*>(QLatin1String(kReopenSort.Name))->setCurrentIndex(options.ReopenSort ? 1 : 0);
  findChild<QComboBox*>(QLatin1String(kReopenStatus.Name))->setCurrentIndex(ReopenStatusIndex(options.ReopenStatus));
  findChild<QComboBox*>(QLatin1String(kExtractPathSort.Name))->setCurrentIndex(options.ExtractPathSort ? 1 : 0);
  LoadLayoutBoxes();

  CheckBox_ColumnsCommon->setChecked(CommonColumns);
  // Set here as well as in the toggled handler, because toggled is sent only on a change: if
  // CommonColumns is false the box was already off, and the handler would not run.
  PageControl_Columns->setVisible(!CommonColumns);
  Panel_CommonColumns->setVisible(CommonColumns);
  for (int row = 0; row < 6; ++row) {
    for (int column = 1; column < ColumnCount; ++column)
      findChild<QCheckBox*>(QStringLiteral("CheckBox_Column%1%2").arg(QLatin1String(kColumnSetWords[size_t(row)]),
                                                                      QLatin1String(kColumnWords[size_t(column)])))
          ->setChecked(ColumnSetOfRow(row)[size_t(column)]);
  }
  FillAssociations();
  for (size_t i = 0; i < kColorOptions.size(); ++i) {
    ColorButtons[i]->SetColor(options.*kColorOptions[i].Option);
    ColorButtons[i]->DefaultColor = kColorOptions[i].Default;
    LoadColorButtonColors(*ColorButtons[i], QString::fromUtf16(kSettingsRoot), kColorButtonSection,
                          Text(kColorOptions[i].PaletteName));
  }
  FillViewers();
  // Must be set before the gallery is filled, since FillWidgetGallery looks for the row with this
  // name.
  SelectedWidget = options.Widget;
  FillWidgetGallery();
}

void TOptions_Form::LoadLayoutBoxes() {
  // An open main window is asked for its present state; the settings are read only when there is
  // none, and a value missing there counts as shown.
  std::array<bool, 5> shown{};
  if (TMain_Form* main = MainFormInstance()) {
    // isHidden() tells whether the bar itself was switched off. isVisible() would also be false
    // for a bar that is switched on while its window is not on screen.
    shown = {main->LeftPaneVisible(), !main->ToolBar->isHidden(), main->AddressBarWanted(),
             !main->statusBar()->isHidden(), main->ToolbarCaptions()};
  } else {
    const std::unique_ptr<TSettings> settings = OpenSettings();
    for (size_t i = 0; i < kLayoutBoxes.size(); ++i)
      shown[i] = settings->ReadBool(Text(kLayoutBoxes[i].Section), Text(kLayoutBoxes[i].Value), true);
  }
  for (size_t i = 0; i < kLayoutBoxes.size(); ++i)
    findChild<QCheckBox*>(QLatin1String(kLayoutBoxes[i].Name))->setChecked(shown[i]);
}

void TOptions_Form::FillAssociations() {
  // The ticks show what the desktop reports now, not a saved option. Filling the list again
  // therefore drops ticks that were not applied yet.
  ListView_Icons->clear();
  for (const TExtInfo& info : ExtInfos) {
    auto* item = new QListWidgetItem(info.Ext, ListView_Icons);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(IsAssociatedOnDesktop(info.Ext) ? Qt::Checked : Qt::Unchecked);
  }
}

void TOptions_Form::CheckAllAssociations() {
  for (int row = 0; row < ListView_Icons->count(); ++row) ListView_Icons->item(row)->setCheckState(Qt::Checked);
}

void TOptions_Form::ApplyAssociations() {
  // Passes every extension with its tick, the unticked ones too, so that links can be removed as
  // well as set. The leading :: in the call below picks the free function; without it the name
  // would mean this method, which takes no arguments.
  QList<std::pair<QString, bool>> items;
  for (int row = 0; row < ListView_Icons->count(); ++row) {
    const QListWidgetItem* item = ListView_Icons->item(row);
    items.append({item->text(), item->checkState() == Qt::Checked});
  }
  ::ApplyAssociations(items);
}

// ---------------------------------------------------------------------------
// Viewer links

void TOptions_Form::AddViewerItem(const QString& Ext, const QString& Program) {
  // The lookups of type name and icon are given a made-up file name with the extension, "1234.txt"
  // for "txt". Columns 0 and 2 hold the data that SaveViewers reads back; column 1 is for display
  // only.
  const QString sample = QStringLiteral("1234.") + Ext;
  auto* item = new QTreeWidgetItem(ListView_Viewers, {Ext, GetFileTypeName(sample, false, false), Program});
  item->setIcon(0, SystemIconAt(GetFileIconIndex(sample, false, false)));
}

void TOptions_Form::FillViewers() {
  ListView_Viewers->clear();
  for (const TViewer& viewer : ViewerList()) AddViewerItem(viewer.Ext, viewer.Program);
}

void TOptions_Form::SaveViewers() {
  // Rebuilds the shared list from the rows in the order they are shown. Until this runs, added,
  // changed and deleted links exist only in the tree, so Cancel drops them.
  QList<TViewer>& viewers = ViewerList();
  viewers.clear();
  for (int row = 0; row < ListView_Viewers->topLevelItemCount(); ++row) {
    const QTreeWidgetItem* item = ListView_Viewers->topLevelItem(row);
    viewers.append({item->text(0), item->text(2)});
  }
}

void TOptions_Form::UpdateViewerButtons() {
  const bool selected = !ListView_Viewers->selectedItems().isEmpty();
  Button_EditViewer->setEnabled(selected);
  Button_DeleteViewer->setEnabled(selected);
}

void TOptions_Form::Button_AddViewerClick() {
  QString ext, program;
  if (!AddViewer(ext, program)) return;
  // One extension may have only one row. A second entry is refused as a whole and the existing row
  // keeps its program, which can be altered with the edit button instead.
  for (int row = 0; row < ListView_Viewers->topLevelItemCount(); ++row) {
    if (ListView_Viewers->topLevelItem(row)->text(0) == ext) {
      ShowInformation(QStringLiteral("이미 등록된 확장명입니다."));
      return;
    }
  }
  AddViewerItem(ext, program);
  UpdateViewerButtons();
}

void TOptions_Form::Button_EditViewerClick() {
  QTreeWidgetItem* item = ListView_Viewers->currentItem();
  // An item can stay current after its selection is removed, so both are tested.
  if (!item || !item->isSelected()) return;
  QString ext = item->text(0), program = item->text(2);
  // Only the program is written back. The row keeps its extension whatever happens to ext, so no
  // new duplicate test is needed.
  if (EditViewer(ext, program)) item->setText(2, program);
  UpdateViewerButtons();
}

void TOptions_Form::Button_DeleteViewerClick() {
  // selectedItems() returns a list of its own, so the loop is not disturbed when an item takes
  // itself out of the tree on deletion.
  for (QTreeWidgetItem* item : ListView_Viewers->selectedItems()) delete item;
  UpdateViewerButtons();
}

// ---------------------------------------------------------------------------
// Page handlers

void TOptions_Form::MirrorPreviewItem() {
  const auto* box = findChild<QListWidget*>(QLatin1String(kCheckLists[0].Name));
  CheckBox_Preveiw->setChecked(box->item(kPreviewItem)->checkState() == Qt::Checked);
}

// A click on an item's text toggles it as a click on its check mark would;
// the check mark itself (the left 15 pixels) is the box's own, and the header
// row never changes.
void TOptions_Form::CheckListBoxsMouseDown(QListWidget* Box, QPoint Point) {
  if (Point.x() < 15) return;
  QListWidgetItem* item = Box->itemAt(Point);
  // itemAt() gives null for a point below the last row, and row 0 is the header.
  if (!item || Box->row(item) < 1) return;
  item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void TOptions_Form::Button_DeleteReopenItmesClick() {
  // Unlike the settings on the pages, this takes effect as soon as the question is answered with
  // yes, and Cancel does not bring the list back.
  if (!AskYesNo(QStringLiteral("이전에 열었던 압축 파일의 목록을 삭제하시겠습니까?"))) return;
  ClearReopen();
  Button_DeleteReopenItmes->setEnabled(false);
}

void TOptions_Form::FillWidgetGallery() {
  // The names go into the list box, while the infos and pictures stay in the members that the
  // delegate refers to. They are refilled before the rows are added, so the first repaint finds
  // all three in step.
  QStringList names;
  WidgetInfoList.clear();
  widgetImages_.clear();
  FillWidgetList(names, WidgetInfoList, widgetImages_);
  ListBox_Widget->clear();
  ListBox_Widget->addItems(names);
  // The option holds the name lower-cased; the folder keeps its own case.
  const auto selected = std::find_if(names.cbegin(), names.cend(), [this](const QString& name) {
    return name.compare(SelectedWidget, Qt::CaseInsensitive) == 0;
  });
  // If no name matches, row 0 becomes current but SelectedWidget is left alone. Pressing OK
  // without ticking a skin thus saves the earlier name again.
  ListBox_Widget->setCurrentRow(selected == names.cend() ? 0 : int(selected - names.cbegin()));
}

void TOptions_Form::ListBox_WidgetMouseDown(QPoint Point) {
  QListWidgetItem* item = ListBox_Widget->itemAt(Point);
  if (!item) return;
  const QRect r = ListBox_Widget->visualItemRect(item);
  // Matches the check picture drawn by the delegate. For an item at left 0 and top 102 it covers x
  // from 220 to 240 and y from 105 to 125; a click elsewhere in the item only makes the row
  // current.
  const QRect checkArea(r.left() + 220, r.top() + 3, 21, 21);
  if (!checkArea.contains(Point)) return;
  // The choice stays in the form until StoreControls copies it. No item has changed, so the list
  // does not repaint by itself and has to be told to, or the old tick would stay on screen.
  SelectedWidget = item->text();
  ListBox_Widget->viewport()->update();
}

void TOptions_Form::ListBox_WidgetDblClick() {
  const int row = ListBox_Widget->currentRow();
  // Covers both -1, when there is no current row, and row 0, the default entry, which has no skin
  // to preview.
  if (row <= 0) return;
  // Fading is taken from the check box and not from the option, so the preview follows a change
  // that has not been applied yet.
  ShowWidgetTest(ListBox_Widget->item(row)->text(), findChild<QCheckBox*>(QStringLiteral("CheckBox_WidgetFade"))->isChecked());
}

// Handles presses for the widgets that installed this filter: two pictures, a label, the gallery
// and the check lists. The gallery has to be tested before the last branch, because its viewport
// also has a QListWidget as parent and its rows would otherwise be treated as check list rows.
bool TOptions_Form::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint point = mouse->position().toPoint();
    if (watched->objectName() == QLatin1String("Image_PreviewExplorer1"))
      findChild<QRadioButton*>(QStringLiteral("RadioButton_FileExplorerHide"))->setChecked(true);
    else if (watched->objectName() == QLatin1String("Image_PreviewExplorer2"))
      findChild<QRadioButton*>(QStringLiteral("RadioButton_FileExplorerShow"))->setChecked(true);
    else if (watched->objectName() == QLatin1String("TntLabel18"))
      findChild<QCheckBox*>(QLatin1String(kCheckOptions[11].Name))->toggle();
    else if (watched == ListBox_Widget->viewport() && mouse->button() == Qt::LeftButton) {
      // The filter runs before the list handles the press, so the row is made current here first.
      ListBox_Widget->setCurrentItem(ListBox_Widget->itemAt(point));
      ListBox_WidgetMouseDown(point);
    } else if (auto* box = qobject_cast<QListWidget*>(watched->parent());
               box && mouse->button() == Qt::LeftButton && watched == box->viewport())
      CheckListBoxsMouseDown(box, point);
  }
  // The press is not swallowed, so the widget still handles it. The check lists need this, since a
  // click on the check mark itself is left to the list.
  return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Showing and applying

void TOptions_Form::showEvent(QShowEvent* event) {
  // The base class may place the dialog by itself, so the centring in FormShow has to come second.
  QDialog::showEvent(event);
  FormShow();
}

void TOptions_Form::FormShow() {
  CenterForm(this);
  // True when the dialog does not belong to another main form, as when RunOptionsMode started it.
  // Only then does an installation open on the widget page; otherwise OpenToolbarPage decides, and
  // the page set in the constructor is replaced.
  const bool ownWindow = MainForm() == nullptr || MainForm() == this;
  if (ownWindow && InstallMode)
    PageControl->setCurrentIndex(opWidget);
  else
    PageControl->setCurrentIndex(OpenToolbarPage ? opToolbars : opExplorerMenu);
}

void TOptions_Form::StoreControls() {
  TMainOptions& options = MainOptions();
  for (const TCheckListTable& table : kCheckLists) {
    const auto* box = findChild<QListWidget*>(QLatin1String(table.Name));
    // Starts at 1 because the header's member pointer is null and must not be used to reach an
    // option.
    for (size_t row = 1; row < table.Items.size(); ++row)
      options.*table.Items[row].Option = box->item(int(row))->checkState() == Qt::Checked;
  }
  for (const TCheckOption& check : kCheckOptions)
    options.*check.Option = findChild<QCheckBox*>(QLatin1String(check.Name))->isChecked();
  for (const TUpDownOption& row : kUpDownOptions)
    options.*row.Option = findChild<QSpinBox*>(QLatin1String(row.UpDown))->value();
  for (size_t i = 0; i < kColorOptions.size(); ++i) options.*kColorOptions[i].Option = ColorButtons[i]->Color();
  options.PreviewAutoExtract = findChild<QRadioButton*>(QStringLiteral("RadioButton_AutoExtract"))->isChecked();
  // No control stands for this option, so each OK sets it to false.
  options.PreviewSetup = false;
  options.LastDeflateType = DeflateGroup->checkedId() == kLastUsedLevel;
  options.FileExplorerShow = findChild<QRadioButton*>(QStringLiteral("RadioButton_FileExplorerShow"))->isChecked();
  // A stored status other than 0 or 1 was shown as the third choice, so it is saved as 2 from now
  // on: a 7 in the settings becomes 2 after OK.
  options.ReopenStatus = findChild<QComboBox*>(QLatin1String(kReopenStatus.Name))->currentIndex();
  options.ReopenSort = findChild<QComboBox*>(QLatin1String(kReopenSort.Name))->currentIndex() == 1;
  options.ExtractPathSort = findChild<QComboBox*>(QLatin1String(kExtractPathSort.Name))->currentIndex() == 1;
  options.Widget = SelectedWidget;
  // The id is an index into kLevelWords only from 0 to 3. With "last used" checked it is 4, so
  // "normal" is stored as the word and LastDeflateType carries the choice; with nothing checked it
  // is -1, which gives "normal" as well.
  const int level = DeflateGroup->checkedId();
  options.DefaultDeflateType = QLatin1String(level >= 0 && level < 4 ? kLevelWords[size_t(level)] : "normal");
  const int explorerLevel = ExplorerDeflateGroup->checkedId();
  options.ExplorerDeflateType = QLatin1String(explorerLevel >= 0 ? kLevelWords[size_t(explorerLevel)] : "normal");
}

static bool LayoutBoxChecked(const QWidget* form, int box) {
  return form->findChild<QCheckBox*>(QLatin1String(kLayoutBoxes[size_t(box)].Name))->isChecked();
}

void TOptions_Form::StoreLayoutBoxes() {
  TMain_Form* main = MainFormInstance();
  // Without a main window the five states are written to the settings directly. With one they are
  // applied to the window instead, and nothing is written here.
  if (!main) {
    const std::unique_ptr<TSettings> settings = OpenSettings();
    for (size_t i = 0; i < kLayoutBoxes.size(); ++i)
      settings->WriteBool(Text(kLayoutBoxes[i].Section), Text(kLayoutBoxes[i].Value), LayoutBoxChecked(this, int(i)));
    return;
  }
  // Holds back repainting so that the bars are drawn once, after all changes. The call at the end
  // must be reached on every way out from here, or the bars would stop redrawing.
  main->CoolBar->setUpdatesEnabled(false);
  // The captions and the address bar are set only if the box differs from the window's state, so
  // an unchanged box does not make the window rearrange them.
  if (LayoutBoxChecked(this, lbToolbarCaptions) != main->ToolbarCaptions())
    main->ShowToolBarCaptions(LayoutBoxChecked(this, lbToolbarCaptions));
  main->ShowLeftPane(LayoutBoxChecked(this, lbLeftWindow));
  main->ToolBar->setVisible(LayoutBoxChecked(this, lbToolbar));
  main->statusBar()->setVisible(LayoutBoxChecked(this, lbStatusbar));
  if (LayoutBoxChecked(this, lbAddressbar) != main->AddressBarWanted())
    main->SetAddressBarWanted(LayoutBoxChecked(this, lbAddressbar));
  main->CoolBar->setUpdatesEnabled(true);
}

void TOptions_Form::StoreColumns() {
  // All six sets are stored whichever of them is visible, so switching between common and separate
  // columns later finds both as they were left. Column 0 is not written, as its box cannot be
  // changed.
  CommonColumns = CheckBox_ColumnsCommon->isChecked();
  for (int row = 0; row < 6; ++row) {
    for (int column = 1; column < ColumnCount; ++column)
      ColumnSetOfRow(row)[size_t(column)] =
          findChild<QCheckBox*>(QStringLiteral("CheckBox_Column%1%2").arg(QLatin1String(kColumnSetWords[size_t(row)]),
                                                                          QLatin1String(kColumnWords[size_t(column)])))
              ->isChecked();
  }
}

// The order matters: controls, layout, columns and viewers must all be in the shared state before
// SaveOptions writes it, and the main window is refreshed only after the new values are in place.
// Associations are applied even if saving failed. The result speaks for the saving only.
bool TOptions_Form::ApplyOptions() {
  StoreControls();
  StoreLayoutBoxes();
  StoreColumns();
  if (TMain_Form* main = MainFormInstance()) main->ApplyDisplayOptions();
  SaveViewers();
  const bool stored = ::SaveOptions();
  ApplyAssociations();
  return stored;
}

// Returns false when the silent work is finished and no window was opened, and true when a form is
// left open that will delete itself.
bool RunOptionsMode(bool InstallModeFlag, bool SilentInstallFlag) {
  InstallMode = InstallModeFlag;
  SilentInstall = SilentInstallFlag;
  if (SilentInstall) {
    RemoveRunOnceSetup();  // the entry that may have started this run
    {
      // The settings reach their files once, before the library reads them.
      const Platform::RegistryBatch batch;
      // The constructor does all the loading, and ticks every association if InstallMode is set,
      // so ApplyOptions can follow without the form ever being shown. The form is declared after
      // the batch and is thus destroyed before it, which keeps the colours saved by its destructor
      // within the same batch.
      TOptions_Form form;
      form.ApplyOptions();
    }
    // Comes after the inner block, when the batch has ended and the settings are in their files.
    InstallExplorerMenu(SilentInstall);
    return false;
  }
  if (InstallMode) InstallExplorerMenu(false);
  // Lives on the heap because it outlasts this function. deleteLater waits for the event loop, so
  // the form is not destroyed in the middle of its own finished signal.
  auto* form = new TOptions_Form;
  form->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(form, &QDialog::finished, form, &QObject::deleteLater);
  // Registered before show(), because showing runs FormShow, which compares the main form with
  // this one. The destructor removes the entry again.
  SetMainForm(form);
  form->show();
  return true;
}
