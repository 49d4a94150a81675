/*
 * Lets the user choose a marked folder's icon, name, hint and delete confirmation, and hands the
 * choice back through reference parameters. ShowMofraFolderDialog builds the form, which fills its
 * icon list from the icon library, then either runs it or, for a new folder with the random option
 * on, only draws an entry from that list. The form has two modes: in compact mode a click on an
 * icon accepts at once, in detail mode the panel's fields and the OK button come into play.
 * Acceptance passes through done, which can refuse it.
 */
#include "Menu/MofraFolder_Frm.h"

#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/Utils.h"
#include "Menu/DllConsts.h"
#include "Menu/NewFolders.h"
#include "Menu/Resources.h"
#include "Platform/KoreanTexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>

namespace {

// The designed client size in detail mode and the bottom panel's height.
constexpr int kDesignWidth = 548;
constexpr int kDesignHeight = 352;
constexpr int kPanelHeight = 80;
const QString kSettingsSection = u"MofraFolderWindow"_qs;

std::function<int(int)>& FolderIconRandom() {
  static std::function<int(int)> bounded;
  return bounded;
}

// The result serves as a row index, so an installed function must answer 0 to bound - 1, as the
// global generator does. The bound must be above zero.
int RandomBelow(int bound) {
  if (FolderIconRandom()) return FolderIconRandom()(bound);
  return static_cast<int>(QRandomGenerator::global()->bounded(bound));
}

QString LibraryString(int id) {
  return ReadIniString(FolderIconLibraryPath() + u"/MfIcons.ini"_qs, u"Strings"_qs, QString::number(id), QString());
}

int LibraryNumber(int id) { return LibraryString(id).toInt(); }

bool ExistsAsFileOrFolder(const QString& path) { return QFileInfo::exists(path); }

// Why the typed text cannot name a folder made in the folder shown; empty
// when it can. "/" would lead into other folders, "." and ".." are folders
// that exist already.
QString FolderNameProblem(const QString& name) {
  if (name.contains(u'/')) return u"폴더 이름에는 \"/\" 문자를 쓸 수 없습니다."_qs;
  if (name == u"." || name == u"..") return u"\".\"이나 \"..\"은 폴더 이름으로 쓸 수 없습니다."_qs;
  return QString();
}

}  // namespace

TMofraFolder_Form::TMofraFolder_Form(QWidget* Owner) : QDialog(Owner) {
  setWindowTitle(QString(u"%s 폴더 만들기"_qs).replace(u"%s"_qs, ProductStem()));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  QFont font(u"굴림"_qs);
  font.setPixelSize(12);
  setFont(font);

  Panel = new QWidget(this);
  Panel->setObjectName(u"Panel"_qs);
  Label2 = new QLabel(u"폴더 이름"_qs, Panel);
  Label2->move(2, 10);
  Label3 = new QLabel(u"폴더 설명"_qs, Panel);
  Label3->move(2, 37);
  Edit_FolderName = new QLineEdit(Panel);
  Edit_FolderName->setObjectName(u"Edit_FolderName"_qs);
  Edit_FolderName->setGeometry(68, 6, 342, 20);
  Edit_FolderHint = new QLineEdit(Panel);
  Edit_FolderHint->setObjectName(u"Edit_FolderHint"_qs);
  Edit_FolderHint->setGeometry(68, 33, 342, 20);
  CheckBox_ConfDelete = new QCheckBox(u"폴더를 삭제할때 OK 확인하고 삭제하기"_qs, Panel);
  CheckBox_ConfDelete->setObjectName(u"CheckBox_ConfDelete"_qs);
  CheckBox_ConfDelete->setGeometry(68, 61, 241, 17);

  Label1 = new QLabel(u"폴더 아이콘"_qs, this);
  Label1->move(10, 13);
  Label4 = new QLabel(u"※ Mofra폴더는 시스템속성입니다. 일부 유틸에서 시스템폴더가 안보이기도합니다.(혹은 옵션) "_qs, this);
  QPalette shadow = Label4->palette();
  shadow.setColor(QPalette::WindowText, palette().color(QPalette::Dark));
  Label4->setPalette(shadow);
  ListView = new QListWidget(this);
  ListView->setObjectName(u"ListView"_qs);
  ListView->setViewMode(QListView::IconMode);
  ListView->setIconSize(QSize(32, 32));
  ListView->setResizeMode(QListView::Adjust);
  ListView->setMovement(QListView::Static);
  ListView->setWordWrap(true);
  ListView->setGridSize(QSize(76, 64));
  Button_OK = new QPushButton(u"만들기"_qs, this);
  Button_OK->setObjectName(u"Button_OK"_qs);
  Button_OK->setDefault(true);
  Button_Cancel = new QPushButton(u"취소"_qs, this);
  Button_Cancel->setObjectName(u"Button_Cancel"_qs);
  Button_Detail = new QPushButton(u"자세히 >>"_qs, this);
  Button_Detail->setObjectName(u"Button_Detail"_qs);

  connect(Button_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(Button_Detail, &QPushButton::clicked, this, [this] { Button_DetailClick(); });
  connect(ListView, &QListWidget::itemClicked, this, [this] { ListViewClick(); });
  connect(ListView, &QListWidget::itemDoubleClicked, this, [this] {
    if (ListView->currentItem()) accept();
  });

  resize(kDesignWidth, kDesignHeight);
  Button_DetailClick();  // the designed form is in detail mode: to compact
  LoadFolderIcons();
  LoadWindowSettings();
}

// Saving happens in the destructor's body, while the child widgets that DetailMode asks still
// exist. A form that was never shown stores its size and mode too.
TMofraFolder_Form::~TMofraFolder_Form() { SaveWindowSettings(); }

// Asks for the button's own hidden flag, not whether it is on screen: children of a window not yet
// shown are invisible without being hidden, so the mode can be told in the constructor as well.
bool TMofraFolder_Form::DetailMode() const { return !Button_OK->isHidden(); }

// Flips the mode, whose only record is the hidden flag of Button_OK. The flag changes before the
// resize because PlaceControls reads it. The window gains or loses exactly the panel's height, so
// the icon area keeps its own: 352 with the panel and 272 without it both leave 272.
void TMofraFolder_Form::Button_DetailClick() {
  const bool detail = Button_OK->isHidden();
  Button_Detail->setText(detail ? u"자세히 <<"_qs : u"자세히 >>"_qs);
  Button_OK->setVisible(detail);
  ListView->setMouseTracking(detail);
  Panel->setVisible(detail);
  resize(width(), height() + (detail ? kPanelHeight : -kPanelHeight));
  PlaceControls();
}

void TMofraFolder_Form::PlaceControls() {
  const int panel = DetailMode() ? kPanelHeight : 0;
  const int w = width();
  const int top = height() - panel;  // the height of the icon area
  Panel->setGeometry(0, top, w, panel);
  // The subtracted terms are the designed margins: 548 - 414 = 134 across and 352 - 80 - 217 = 55
  // down. At the designed size the list is 414 by 217, and a larger window gives all its extra
  // room to the list.
  ListView->setGeometry(4, 28, w - (kDesignWidth - 414), top - (kDesignHeight - kPanelHeight - 217));
  const int buttons = w - (kDesignWidth - 432);
  Button_OK->setGeometry(buttons, 29, 100, 23);
  Button_Cancel->setGeometry(buttons, 57, 100, 23);
  Button_Detail->setGeometry(buttons, 87, 100, 23);
  Label4->setGeometry(8, top - 18, w - 54, 12);
}

void TMofraFolder_Form::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  PlaceControls();
}

void TMofraFolder_Form::LoadFolderIcons() {
  FirstIconNumber = LibraryNumber(60001);
  const int last = LibraryNumber(60002);
  const QColor window = palette().color(QPalette::Base);
  // Items are appended in number order, so row r stands for icon FirstIconNumber + r, which
  // ShowMofraFolderDialog relies on. Missing numbers read as 0, and the test n > 0 then leaves the
  // list empty.
  for (int n = FirstIconNumber; n <= last && n > 0; ++n) {
    QPixmap square(32, 32);
    square.fill(window);
    {
      // The painter lives in a block of its own because it must end before the pixmap is copied
      // into the icon.
      QPainter p(&square);
      p.drawImage(QRect(0, 0, 32, 32), QImage(FolderIconFile(n)));
    }
    new QListWidgetItem(QIcon(square), LibraryString(60000 + n), ListView);
  }
}

void TMofraFolder_Form::LoadWindowSettings() {
  const auto settings = OpenSettings();
  resize(settings->ReadInteger(kSettingsSection, u"Width"_qs, width()),
         settings->ReadInteger(kSettingsSection, u"Height"_qs, height()));
  // The stored height is that of the compact form, so it is applied first and the switch adds the
  // panel: a form closed at 400 in detail mode is stored as 320 and comes back at 400.
  if (settings->ReadBool(kSettingsSection, u"Detail"_qs, false)) Button_DetailClick();
}

void TMofraFolder_Form::SaveWindowSettings() {
  const auto settings = OpenSettings();
  settings->WriteInteger(kSettingsSection, u"Width"_qs, width());
  settings->WriteInteger(kSettingsSection, u"Height"_qs, DetailMode() ? height() - kPanelHeight : height());
  settings->WriteBool(kSettingsSection, u"Detail"_qs, DetailMode());
}

// A click in detail mode only selects the icon. In compact mode it accepts, and a filled
// PickedName later tells this path from a typed name.
void TMofraFolder_Form::ListViewClick() {
  PumpPendingMessages();
  if (DetailMode() || !ListView->currentItem()) return;
  PickedName = ListView->currentItem()->text();
  accept();
}

void TMofraFolder_Form::showEvent(QShowEvent* event) {
  PickedName.clear();
  AnimationStartPoint() = QPoint(-1, -1);
  PlaceOverOwner();
  QDialog::showEvent(event);
}

void TMofraFolder_Form::PlaceOverOwner() {
  const QSize size = frameGeometry().size();
  if (!OwnerWindow) {
    const QRect screen = (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect());
    move((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 2);
    return;
  }
  const QRect owner = OwnerWindow->frameGeometry();
  const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  const QRect m = screen ? screen->geometry() : owner;
  // Centred across the owner, with a third of the spare height above: for an owner of 1200 by 900
  // at (100, 100) and a dialog of 548 by 272, left is 426 and top is 309. The result is then kept
  // within the screen under the pointer, which need not be the owner's.
  int left = owner.left() + (owner.width() - size.width()) / 2;
  int top = owner.top() + (owner.height() - size.height()) / 3;
  left = std::max(left, m.left());
  top = std::max(top, m.top());
  if (left + size.width() > m.right() + 1) left = m.right() + 1 - size.width();
  if (top + size.height() > m.bottom() + 1) top = m.bottom() + 1 - size.height();
  move(left, top);
}

// Only a name the user could type is checked: a picked caption comes from the icon library, and in
// change mode the field is disabled.
bool TMofraFolder_Form::TypedNameFits() {
  if (!PickedName.isEmpty() || !Edit_FolderName->isEnabled()) return true;
  const QString problem = FolderNameProblem(Edit_FolderName->text());
  if (problem.isEmpty()) return true;
  QMessageBox::warning(this, windowTitle(), problem);
  Edit_FolderName->setFocus();
  Edit_FolderName->selectAll();
  return false;
}

void TMofraFolder_Form::done(int result) {
  // A name that does not fit keeps the dialog open for another.
  if (result == QDialog::Accepted && !TypedNameFits()) return;
  // The icon's screen position is taken before QDialog::done closes the window.
  if (result == QDialog::Accepted) {
    const QListWidgetItem* item = ListView->currentItem();
    AnimationStartPoint() = item ? ListView->viewport()->mapToGlobal(ListView->visualItemRect(item).topLeft())
                                 : QPoint(-1, -1);
  }
  QDialog::done(result);
}

// Leaves the last five icons out of the random choice when there are more than five: 20 gives 15,
// 6 gives 1, but 5 stays 5.
int RandomIconCandidates(int IconCount) { return IconCount > 5 ? IconCount - 5 : IconCount; }

// Folder must end with "/", since the name is appended directly. A taken "A" becomes "A (2)", then
// "A (3)". In change mode the folder itself bears the name, so it stays.
void MakeUniqueFolderName(const QString& Folder, QString& Name, bool ChangeMode) {
  if (ChangeMode || !ExistsAsFileOrFolder(Folder + Name)) return;
  int n = 2;
  while (ExistsAsFileOrFolder(Folder + Name + u" ("_qs + QString::number(n) + u')')) ++n;
  Name += u" ("_qs + QString::number(n) + u')';
}

// False leaves the reference parameters untouched. In change mode Name is never altered.
bool ShowMofraFolderDialog(QWidget* OwnerWindow, const QString& Folder, int& IconNumber, bool ChangeMode,
                           bool& Confirm, QString& Tip, QString& Name) {
  // The dialog is a window: a host that runs commands without any (the
  // shell host's "invoke") gets a line saying so instead.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    ShowInformation(u"창을 띄울 수 없어서 폴더 아이콘을 고를 수 없습니다. 파일 관리자의 메뉴에서 고르십시오."_qs);
    return false;
  }
  Platform::UseKoreanTexts();  // the toolkit's own texts in Korean, in any host
  TMofraFolder_Form form(OwnerWindow);
  // Change mode always shows the dialog, whatever the random option says.
  if (!MainOptions().MofraFolderRandom || ChangeMode) {
    form.OwnerWindow = OwnerWindow;
    form.Edit_FolderName->setText(Name);
    form.Edit_FolderHint->setText(Tip);
    form.CheckBox_ConfDelete->setChecked(Confirm);
    form.Edit_FolderName->setEnabled(!ChangeMode);
    if (form.exec() != QDialog::Accepted) return false;
    const int selected = form.ListView->currentRow();
    // With no icon selected currentRow is -1, and the first icon is taken.
    IconNumber = form.FirstIconNumber + std::max(selected, 0);
    if (!ChangeMode) {
      // A picked caption gets a number when it is taken; a typed name is returned exactly as
      // typed.
      if (!form.PickedName.isEmpty()) {
        Name = form.PickedName;
        MakeUniqueFolderName(Folder, Name, ChangeMode);
      } else {
        Name = form.Edit_FolderName->text();
      }
    }
    Tip = form.Edit_FolderHint->text();
    Confirm = form.CheckBox_ConfDelete->isChecked();
    return true;
  }
  // The form is not shown on this path; it only supplies the icon names and numbers its
  // constructor loaded.
  const int candidates = RandomIconCandidates(form.ListView->count());
  if (candidates <= 0) return false;
  const int k = RandomBelow(candidates);
  Name = form.ListView->item(k)->text();
  IconNumber = k + form.FirstIconNumber;
  Tip.clear();
  Confirm = false;
  MakeUniqueFolderName(Folder, Name, ChangeMode);
  return true;
}

// An empty function brings the global generator back.
void SetFolderIconRandom(std::function<int(int)> Bounded) { FolderIconRandom() = std::move(Bounded); }
