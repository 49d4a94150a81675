// The settings dialog: ten pages that show the options, the file
// associations and the viewer links; OK writes them into the options, pushes
// the display settings into a running main window, saves everything and
// applies the associations. Cancel writes nothing but the colour buttons'
// custom palettes, which are kept whenever the dialog goes.
#pragma once

#include <QDialog>
#include <QBrush>
#include <QImage>
#include <QPen>
#include <QStringList>

#include <array>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class TColorButton;

// A drawn shape of the dialog's pages: rectangles and squares plain, the
// rounded kinds with a 5 x 5 corner ellipse, circles and ellipses as
// ellipses, all inside the bounds less the pen width; squares, rounded
// squares and circles take the shorter side and are centred.
class TShape : public QWidget {
 public:
  enum TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };
  explicit TShape(QWidget* parent = nullptr, TShapeType Shape = stRectangle);
  TShapeType Shape;
  QPen Pen{Qt::black};
  QBrush Brush{Qt::white};
  // Where the shape is drawn inside the widget.
  QRectF ShapeRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Set by the install run modes before the dialog is made: InstallMode checks
// every association and opens on the widget page; SilentInstall applies
// without showing the dialog.
extern bool InstallMode;
extern bool SilentInstall;

// The pages in order.
enum TOptionsPage {
  opExplorerMenu, opShellLink, opPreview, opWidget, opArchive,
  opToolbars, opExplorerWindow, opFileList, opViewerLink, opETC,
};

class TOptions_Form : public QDialog {
  Q_OBJECT
 public:
  explicit TOptions_Form(QWidget* parent = nullptr);
  ~TOptions_Form() override;

  bool OpenToolbarPage = false;
  QString SelectedWidget;
  QStringList WidgetInfoList;  // "homepage;designer" per gallery item

  // Copies every control into the options, pushes them into a running main
  // window, saves them and applies the associations; false when the options
  // could not be stored in the settings file.
  bool ApplyOptions();

  void FillAssociations();
  void CheckAllAssociations();
  void ApplyAssociations();
  void FillViewers();
  void SaveViewers();

  QTabWidget* PageControl;
  QPushButton* Button_OK;
  QPushButton* Button_Cancel;
  // The colour buttons, in the order of the colour table.
  std::array<TColorButton*, 6> ColorButtons{};

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* CreateExplorerMenuPage();
  QWidget* CreateShellLinkPage();
  QWidget* CreatePreviewPage();
  QWidget* CreateWidgetPage();
  QWidget* CreateArchivePage();
  QWidget* CreateToolbarsPage();
  QWidget* CreateExplorerWindowPage();
  QWidget* CreateFileListPage();
  QWidget* CreateViewerLinkPage();
  QWidget* CreateETCPage();

  void LoadControls();
  void LoadLayoutBoxes();
  void StoreLayoutBoxes();
  void StoreControls();
  void StoreColumns();
  void FormShow();
  void CheckListBoxsMouseDown(QListWidget* Box, QPoint Point);
  void MirrorPreviewItem();
  void UpdateViewerButtons();
  void Button_AddViewerClick();
  void Button_EditViewerClick();
  void Button_DeleteViewerClick();
  void Button_DeleteReopenItmesClick();
  void FillWidgetGallery();
  void ListBox_WidgetMouseDown(QPoint Point);
  void ListBox_WidgetDblClick();
  void AddViewerItem(const QString& Ext, const QString& Program);

  QListWidget* ListView_Icons = nullptr;
  QTreeWidget* ListView_Viewers = nullptr;
  QListWidget* ListBox_Widget = nullptr;
  QCheckBox* CheckBox_Preveiw = nullptr;
  QCheckBox* CheckBox_ColumnsCommon = nullptr;
  QWidget* Panel_CommonColumns = nullptr;
  QTabWidget* PageControl_Columns = nullptr;
  QPushButton* Button_EditViewer = nullptr;
  QPushButton* Button_DeleteViewer = nullptr;
  QPushButton* Button_DeleteReopenItmes = nullptr;
  QButtonGroup* DeflateGroup = nullptr;
  QButtonGroup* ExplorerDeflateGroup = nullptr;
  QWidget* Image7 = nullptr;
  QWidget* Shape12 = nullptr;
  std::vector<QImage> widgetImages_;
};

// The one open dialog, or nullptr.
TOptions_Form* OptionsFormInstance();

// The run modes "config", "installconfig" and "installconfigauto": the
// dialog as the application's main form (shown unless SilentInstall, which
// applies at once). The install modes put a delivered file-manager extension
// into service: "installconfig" before the dialog opens, the silent one after
// applying. Answers whether a form is shown.
bool RunOptionsMode(bool InstallModeFlag, bool SilentInstallFlag);
