// The main window: the file system (Explorer pane) or one open archive (the
// archive pane with its five view tabs), the busy guard that keeps long
// operations from overlapping, and the opening of an archive with every
// result of the document's Open.
#pragma once

#include "Exe/Archive/MFDateTime.h"
#include "Platform/FileSystem.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QTreeView>

#include <QDateTime>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSet>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFileSystemWatcher;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TCommentClass;
class TComment;
class TExtracterClass;
class TIndex;
class TProgressForProgressBar;
class QLabel;
class QPainter;
class QPlainTextEdit;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QTabBar;
class QToolBar;
class QTimer;
class TFileListBondForListView;
class TFileListViewCustomDraw;
class TListViewCustomDraw;
class TSysDriveCarpenterWithWideComboBox;
class TSysFileCarpenterWithListView;
class TTreeViewCustomDraw;
class TFolder;
class TFolderBond;
class TDataObject;
class TDragIn;
class TDragOut;
class TFileClipboardEvent;
class TMofra;
class TTimerAnimate;
class TWideComboBoxEx;
class TXPTab;

// A tool button that can keep its look while its logical state changes:
// with SteadyLook on, Enabled reads and writes LogicalEnabled only, and the
// button passes clicks on only when LogicalEnabled is on.
class TTntToolButton : public QToolButton {
  Q_OBJECT
 public:
  explicit TTntToolButton(QWidget* parent = nullptr);

  bool SteadyLook() const { return steadyLook_; }
  void SetSteadyLook(bool Steady);
  bool LogicalEnabled() const { return logicalEnabled_; }
  // The state commands see: LogicalEnabled with SteadyLook, else isEnabled.
  bool Enabled() const;
  void SetEnabled(bool Value);
  // The menu grabs the pointer while it is open, so the button never hears
  // it leave: once the menu closes the button looks again at where the
  // pointer is and stops looking pressed or hot.
  void ReleaseLookWhenMenuCloses();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void nextCheckState() override;

 private:
  bool steadyLook_ = false;
  bool logicalEnabled_ = true;
};

// A view whose drags its owner starts: when the pointer has moved far enough
// with the button held on a selected row, OnStartDrag runs in place of the
// view's own drag.
class TStartDragTreeView : public QTreeView {
  Q_OBJECT
 public:
  using QTreeView::QTreeView;
  std::function<void()> OnStartDrag;

 protected:
  void startDrag(Qt::DropActions supportedActions) override;
};

// The folder tree. Its column is as wide as its widest row, so that a folder
// nested deeper than the pane is wide can be scrolled to sideways, and the
// node brought into view is shown from its button on: the view's own
// scrolling shows only where the column starts.
class TFolderTreeView : public TStartDragTreeView {
  Q_OBJECT
 public:
  explicit TFolderTreeView(QWidget* parent = nullptr);
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
};

// The texts of the open results that the user sees.
inline constexpr char16_t kUnsupportedArchiveText[] = u"지원하지 않는 포맷이거나 손상된 파일입니다.";
inline constexpr char16_t kCannotOpenText[] = u"파일을 열 수 없습니다.";
inline constexpr char16_t kBusyCloseText[] = u"압축/해제 진행중에는 종료할 수 없습니다.";
// Said instead of acting on entries of an archive that another program
// changed since it was listed (%s: the archive's name).
inline constexpr char16_t kArchiveChangedText[] =
    u"%s 압축 파일이 목록을 읽은 뒤에 바뀌었습니다.\r목록을 다시 읽으니 파일을 다시 선택하십시오.";
// Said instead of writing a comment typed while another program changed the
// archive; the comment form comes back with the text once it is listed again.
inline constexpr char16_t kArchiveChangedCommentText[] =
    u"%s 압축 파일이 목록을 읽은 뒤에 바뀌었습니다.\r목록을 다시 읽으니 설명을 확인하고 다시 저장하십시오.";
inline constexpr char16_t kSingleFileWrapperText[] =
    u"이 압축파일은 파일 한 개만 압축할 수 있는 포맷으로 주로 다른 압축파일을 재 압축할때 많이 사용합니다.\r\r"
    u"이 파일의 압축을 풀고 안에 들어있는 압축파일을 다시 열겠습니까?";

class TMain_Form : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int kDefaultWidth = 600;
  static constexpr int kDefaultHeight = 450;
  // The left pane's and the comment pane's sizes as the window is designed.
  static constexpr int kDesignLeftPaneWidth = 232;
  static constexpr int kDesignCommentHeight = 43;
  // The entry list keeps at least this width while the left pane gives way.
  static constexpr int kLeastListWidth = 320;
  // The three panes of the client area.
  enum { paneExplorer = 0, paneArchive = 1, paneBlank = 2 };
  // Pages of the left pane, the same as the view kinds.
  enum { vkAll = 0, vkFolder = 1, vkType = 2, vkDate = 3, vkSearch = 4 };

  // The window's up-down arrows. Linked to an edit box, an up click writes the
  // edit's number + 1 into it and a down click the number - 1, never below 0
  // (a text that is no number counts as 0).
  class TUpDown : public QWidget {
   public:
    explicit TUpDown(QWidget* parent = nullptr);
    QLineEdit* Link = nullptr;
    QToolButton* UpButton;
    QToolButton* DownButton;
    void Click(bool Up);
  };

  explicit TMain_Form(TMofra& Document, QWidget* parent = nullptr);
  ~TMain_Form() override;

  // Opens FileName (asks with the open dialog when empty); true when a named
  // file existed and an opening was tried, whatever its result.
  bool OpenArchive(const QString& FileName);
  // Opens the archive a user named (a recent item, the address bar, a name
  // handed to the running program). One gone from the disk is said to be
  // missing and the archive open stays; false then.
  bool OpenNamedArchive(const QString& Archive);

  void BeginWork();
  void EndWork();
  // The document the window shows.
  TMofra& Document() const { return document_; }
  int32_t BusyCount() const { return busyCount_; }

  // Enables or disables the working parts only, so the window stays movable.
  void SetEnabled(bool Value);
  void DisableActions();
  void UpdateActions();
  void UpdateCaption();
  void SetStatusText(const QString& Text);
  // The path the address bar shows.
  const QString& AddressPath() const { return addressPath_; }
  QString StatusText(int Panel) const;

  // The page shown: the Explorer pane, the blank pane or the archive pane.
  QWidget* CurrentPane() const;
  void ShowArchivePane();
  void ShowExplorerPane();

  // Shows the window at its saved place in its first state (the archive pane
  // when it was made for a file named on the command line).
  void FormShow(bool OpeningFromCommandLine);

  // Parts of the window (named as the forms name them).
  QWidget* CoolBar;
  QToolBar* ToolBar_Menu;
  QToolBar* ToolBar;
  TTntToolButton* ToolButton_New;
  TTntToolButton* ToolButton_Open;
  TTntToolButton* ToolButton_Close;
  TTntToolButton* ToolButton_Extract;
  TTntToolButton* ToolButton_Compress;
  TTntToolButton* ToolButton_Setup;
  TTntToolButton* ToolButton_Exit;
  QToolBar* ToolBar_Addressbar;
  TTntToolButton* ToolButton_Parent;
  TWideComboBoxEx* ComboBoxEx_Drive;
  QStackedWidget* Panes;
  QTreeView* ListView_Explorer;
  QWidget* Panel_Blanks;
  QLabel* Image_Mofra;
  QWidget* Panel_Archive;
  QTabBar* TabControl;
  QStackedWidget* Notebook_PageControl;
  TStartDragTreeView* TreeView_Folder;
  QTreeView* ListView_FileType;
  QTreeView* ListView_Date;
  QWidget* Panel_Search;
  QSplitter* Splitter;
  QWidget* Panel_ListView;
  TStartDragTreeView* ListView;
  QWidget* Panel_Comment;
  QPlainTextEdit* Memo;
  QProgressBar* ProgressBar_Lister;
  TTimerAnimate* BusyAnimation;
  TXPTab* TabPainter;

  // The open archive in the entry list and the five views' controls.
  std::unique_ptr<TFileListBondForListView> ListBond;
  std::array<std::unique_ptr<TFolderBond>, 5> FolderBonds;
  // Shows the view of that kind (the tab's index) in the entry list.
  void ShowView(int Kind);

  // Captions under the toolbar's icons (buttons 55 x 45) or none (45 x 35).
  bool ToolbarCaptions() const { return toolBarCaptions_; }
  // Takes the display options (colours, grid lines, skin, ratio graph, tree
  // lines, hidden files, recent-archive button, panes, column set) from the
  // settings into the running window.
  void ApplyDisplayOptions();
  void UpdateReopenButton();
  // Panes, view tabs and layout.
  void ShowPane(int Pane);
  int ActivePane() const;
  int PageIndex() const;
  void SelectTab(int Index);
  void NextTab();
  void PrevTab();
  void ShowCurrentView();
  void FocusCurrentView();
  void ShowLeftPane(bool Visible);
  bool LeftPaneVisible() const;
  int LeftPaneWidth() const;
  void ShowCommentPane(bool Visible);
  void UpdateAddressBar();
  void SetAddressBarWanted(bool Wanted);
  bool AddressBarWanted() const { return addressBarWanted_; }
  void ShowToolBarCaptions(bool Captions);
  // The saved size and place (the frame's corner), set before the window is
  // first shown; a place off this screen is pulled onto it.
  void PlaceWindow();
  void LoadLayout();
  void SaveLayout();
  void SetupExplorerPane();
  bool ExplorerReady() const { return explorerReady_; }
  // The queued refresh of the Explorer pane (posted when a pane is shown).
  void PostRefreshExplorer();
  void RefreshExplorer();
  void TabControlChange();
  void TabControlResize();
  // Icon and vertical caption of a view tab; the flat fills without themes.
  void TabControlDrawTab(QPainter& painter, int Index, const QRect& Rect, bool Themed);
  // The first status panel shows the address bar's chosen place's icon.
  void StatusBarDrawPanel();
  // Moves the window to the screen edges near it when snapping is on.
  void SnapToScreenEdges();

  QWidget* PageControl;
  QSplitter* Splitter_Info;
  int SavedLeftPaneWidth = 0;
  // Pictures of the tree buttons and the view tabs, drawn at start.
  QPixmap Image_Plus;
  QPixmap Image_Minus;
  std::array<QPixmap, 5> ImageList_LeftHeader;
  // The Explorer pane's list and places box, and the flat drawing objects.
  std::unique_ptr<TSysFileCarpenterWithListView> ExplorerList;
  std::unique_ptr<TSysDriveCarpenterWithWideComboBox> ExplorerDrives;
  std::unique_ptr<TTreeViewCustomDraw> TreePainter;
  std::unique_ptr<TFileListViewCustomDraw> ListPainter;
  std::unique_ptr<TListViewCustomDraw> FileTypePainter;
  std::unique_ptr<TListViewCustomDraw> ExplorerPainter;
  // Opens a job script chosen in the Explorer pane (the script wizard).
  std::function<void(const QString& Path)> OnOpenScript;

  // ---------------------------------------------------------------------------
  // Commands on the open archive

  // The Folder page is shown: extraction keeps the folder structure.
  bool KeepFolders() const;
  // The path inside the archive of the folder the views show; empty at the
  // top or without an archive.
  QString CurrentFolderPath() const;
  // The current folder's path inside the archive on the Folder page; empty
  // otherwise (and without an archive). Added files go there.
  QString CurrentArchivePath() const;
  // The open archive's name; for the copy unpacked from a wrapper into the
  // work folder, which goes when the program ends, its name beside the
  // wrapper. Copies of the archive and files made from it go there.
  QString NameOutsideWorkFolder() const;
  // SelectionMode 0 the selection, 1 everything, 2 as the view decides;
  // FolderMode 0 flat, 1 keep folders, 2 as KeepFolders. Index or Names may
  // replace the selection; an empty DestPath asks with the extract dialog.
  // SubPath is cut from the paths of a selection; everything comes out with
  // the archive's whole tree. Runs inside the busy guard. Answers whether
  // the extraction ran (not when the dialog was cancelled or the archive is
  // no longer as listed, see ArchiveStillListed).
  bool Extract(const QString& DestPath, const QString& SubPath, int SelectionMode, int FolderMode,
               const TIndex* Index = nullptr, const QStringList* Names = nullptr);
  // The extracter class of the open archive: its lister's, else the one
  // found by name; none without an archive.
  const TExtracterClass* OpenArchiveExtracterClass() const;
  // Whether the open archive's extracter takes a selection: some formats
  // come out only whole.
  bool CanExtractSelection() const;
  // The selected rows as entry numbers and/or names (see WholeFolderNames
  // for a folder row); everything with AllFiles. As delete lines, a file's
  // name names that entry alone (see DeleteLineFor).
  enum class TSelectionNames { AsListed, AsDeleteLines };
  void CollectSelection(bool AllFiles, TIndex* Index, QStringList* Names,
                        TSelectionNames Form = TSelectionNames::AsListed);
  // The names that take a tree folder whole, "path\*.*" once for each way
  // its entries spell its path: a name is matched as it is written, and the
  // folder shows entries whose folders differ in case or Unicode form. As
  // delete lines, the folders' names stand for themselves ("d*" is not a
  // mask that takes "dx" too).
  static QStringList WholeFolderNames(const TFolder& Folder, TSelectionNames Form = TSelectionNames::AsListed);
  void Test(const QString& FileName);
  void AddFiles();
  void Action_NewExecute();
  void DeleteFiles();
  void SaveAs();
  void MakeSFX();
  // Opens the selected file row's entry in its program and offers to put a
  // changed file back into the archive.
  void OpenEntry();
  void Action_SetupExecute();
  void EditFileComment();
  void EditArchiveComment();
  // The entries opened with the desktop's opener are watched until the
  // archive closes; a change asks for the write-back.
  void OpenedEntryChanged(const QString& Target);

  // ---------------------------------------------------------------------------
  // Actions, menus and command state

  void UpdateSelectionActions();
  void UpdateExplorerActions();
  // While the Edit menu is open with a text box in focus, its commands follow
  // the box: its selection, whether it can be typed into, text on the
  // clipboard.
  void UpdateTextActions();
  // The entry-list and folder-tree popups: over the column header only the
  // column and sort items, over the rows only the commands.
  void PopupMenuPopup(bool OverHeader);
  void Menu_ColumnsClick(QAction* Item);
  void PopupMenu_WindowPopup();
  void Menu_TabsClick();
  void ActionCopyExecute();
  void ActionPasteExecute();
  void ActionDeleteFileExecute();
  void ActionSelectAllExecute();
  void ActionPasswordExecute();
  void ActionAttachMailExecute();
  void ActionExtractExecute();
  void ActionTestExecute();
  void ActionConfigExecute(bool ToolbarPage);
  void ActionHelpExecute();
  // The selection's row count without the ".." row, and whether it is only
  // a file row (one row).
  int SelectedRowCount() const;
  bool OnlyFileRowSelected() const;

  QList<QAction*> ActionList;
  QAction* Action_New;
  QAction* Action_Open;
  QAction* Action_SaveAs;
  QAction* Action_Close;
  QAction* Action_Exe;
  QAction* Action_AttachMail;
  QAction* Action_FileSplitWithOpen;
  QAction* Action_FileSplitWithCurrent;
  QAction* Action_Password;
  QAction* Action_Setup;
  QAction* Action_Exit;
  QAction* Action_Extract;
  QAction* Action_AddFile;
  QAction* Action_Test;
  QAction* Action_EditComment;
  QAction* Action_Copy;
  QAction* Action_Paste;
  QAction* Action_DeleteFile;
  QAction* Action_SelectAll;
  QAction* Action_SelFileComment;
  QAction* Action_NextTab;
  QAction* Action_PrevTab;
  QAction* Action_ExplorerRefresh;
  QAction* Action_ScriptWizard;
  QAction* Action_ScriptEdit;
  QAction* Action_Config;
  QAction* Action_ShowToolbarConfig;
  QAction* Action_LeftWindow;
  QAction* Action_Toolbar;
  QAction* Action_Status;
  QAction* Action_DriveComboBox;
  QAction* Action_FileComment;
  QAction* Action_Help;
  QAction* Action_Homepage;
  QAction* Action_About;
  QAction* Action_SysOpen;
  QAction* Action_SysExtract;
  QAction* Action_SysOpenNewWindow;

  QMenu* Menu_File;
  QMenu* Menu_Reopen;
  QMenu* Menu_Split;
  QMenu* Menu_Tabs;
  QMenu* PopupMenu;
  QMenu* PopupMenu_TreeView;
  QMenu* PopupMenu_Sys;
  QMenu* PopupMenu_Window;
  QMenu* PopupMenu_Reopen;
  QMenu* PopupMenu_Extract;

  // ---------------------------------------------------------------------------
  // Recent archives and extract destinations

  void BuildReopenMenu(QMenu* Parent);
  // An archive item of the recent list: Archive is opened.
  void Menu_ReopensClick(const QString& Archive);
  void Menu_ReopenFullPathClick(bool WasChecked);
  void PopupMenu_ExtractPopup();
  // Tag 0 extracts everything, 1 the selection, into the item's folder.
  void ExtractMenuItemClick(const QString& Destination, int Tag);

  // ---------------------------------------------------------------------------
  // Search pane

  void EnableSearchControls(bool Enabled);
  void UpdateSearchButton();
  void RunSearch();
  void Button_SearchStopClick();
  void CheckBox_SearchOptionsClick();
  // The count belongs to the archive searched: a close empties it, also the
  // count a stopped search still running is to show.
  void ClearSearchCount();
  // The size limit in kilobytes: the number shown in Edit_SizeSize, as typed
  // or counted by its arrows; 0 for a negative number or no number.
  int SearchSizeKB() const;
  // The first day of the period the date options give, counted back from Today.
  TDateTime SearchDateFrom(TDateTime Today) const;

  QLabel* Label_SearchMsg;
  QLineEdit* Edit_Search;
  QPushButton* Button_SearchStart;
  QPushButton* Button_SearchStop;
  QProgressBar* ProgressBar_Search;
  QLabel* Panel_SearchOption;
  QLineEdit* Edit_SearchExtName;
  QCheckBox* CheckBox_SearchOption1;
  QWidget* Panel_SearchOption1;
  QRadioButton* RadioButton_SearchDate1;
  QSpinBox* UpDown_SearchDate1;
  QRadioButton* RadioButton_SearchDate2;
  QSpinBox* UpDown_SearchDate2;
  QRadioButton* RadioButton_SearchDate3;
  QDateEdit* DateTimePicker_SearchDate1;
  QDateEdit* DateTimePicker_SearchDate2;
  QCheckBox* CheckBox_SearchOption2;
  QWidget* Panel_SearchOption2;
  QComboBox* ComboBox_SearchSize;
  QLineEdit* Edit_SizeSize;
  TUpDown* UpDown_SizeSize;
  QCheckBox* CheckBox_SearchOption3;
  QCheckBox* CheckBox_SearchOption4;
  QLabel* Label_SearchCount;

  // Exchange with the desktop: files dropped on the window, the clipboard
  // watcher and the "위로" button.
  std::unique_ptr<TDragIn> DragIn;
  std::unique_ptr<TFileClipboardEvent> ClipboardWatcher;
  // Files dropped on the window, after the drop has returned: one archive
  // opens (or, with a modifiable archive open, the drop question decides),
  // one job script opens in the script wizard, other files are added to the
  // open archive or compressed into a new one.
  void FilesDropped(const QStringList& Files);
  // One folder up inside the archive's folder tree; at its top the archive
  // closes and the Explorer pane shows its folder; without an archive the
  // Explorer pane goes up.
  void Button_ParentClick();
  // The data object of the last Copy while the clipboard holds it.
  QPointer<TDataObject> ClipboardObject;
  // A paste has finished: the object's copies in the work folder go (only
  // paths inside the work folder are ever deleted).
  void ClipboardPasted(TDataObject* Object);
  // Empties the clipboard when it holds our object (closing an archive).
  void ReleaseClipboardObject();
  // Copy: the selected entries go on the clipboard as a data object that
  // has them extracted when a client asks for the files (or straight into
  // a folder that the file manager's extract-here item names); nothing of
  // ours goes there when the selection promises no path, and the error
  // window names the selected entries that were refused.
  void CopyEntries();
  // Paste: the files on the clipboard are added to the open archive's
  // current folder, or compressed into a new archive when none is open.
  void PasteFiles();
  // The data object's requests: extract into the work folder, or into the
  // folder of an extract-here message. Ignored while an operation runs.
  void ClipboardExtract(TDataObject* Object);
  void ClipboardPasteTo(TDataObject* Object, const QString& Folder);
  // The clipboard watcher's report.
  void ClipboardFilesChanged(bool HasFiles);
  // Drags out of the entry list and the folder tree: the entries are
  // promised as files in the work folder and extracted there when the
  // target asks for them.
  void ListViewStartDrag();
  void TreeView_FolderStartDrag();
  void ListDragDropped(const QString& Folder);
  void TreeDragDropped(const QString& Folder);
  std::unique_ptr<TDragOut> ListDrag;
  std::unique_ptr<TDragOut> TreeDrag;
  // The archive selected in the Explorer pane: exactly one existing file
  // that a registered lister accepts; empty otherwise.
  QString ExplorerSelectedArchive() const;
  void Action_SysOpenExecute();
  void Action_SysExtractExecute();
  void Action_SysOpenNewWindowExecute();
  // A file opened in the Explorer pane: an archive is ours (opened unless
  // an operation runs), a job script opens in the script wizard; any other
  // file is left unhandled for the desktop to open.
  void ExplorerOpenFile(const QString& Path, bool& Handled);
  // Starts a program on its own (a second window of this one).
  std::function<bool(const QString& Program, const QStringList& Arguments)> StartProgram;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void CreateViewBonds();
  // Before a command acts on the open archive's entries by the numbers of
  // its listing: whether the archive is still the file listed. One no longer
  // on the disk is reported missing in the error window; one that another
  // program changed is said to have changed and is listed again once the
  // command has ended, since the numbers would name other entries now.
  bool ArchiveStillListed();
  enum class TListing { AsListed, Missing, Changed };
  // How Archive, the archive open, stands against its listing. One no longer
  // on the disk is reported missing in the error window; for one that is not
  // open or another program changed, ChangedText (%s: its name) says so.
  TListing SayWhenNotAsListed(const QString& Archive, const char16_t* ChangedText);
  // The comment class of the open archive (nullptr for none), when the
  // archive is still as listed (ArchiveStillListed).
  const TCommentClass* OpenArchiveCommentClass();
  // Shows the comment form (Caption, FileName) on Text until Write, which
  // writes Text through Comment, takes it; false when the edit ends without
  // a write (the form cancelled, the text unchanged with SkipUnchanged). A
  // refused write, or an archive missing or changed meanwhile, shows the
  // form again.
  bool WriteCommentFromForm(const QString& Caption, const QString& FileName, bool SkipUnchanged, QString& Text,
                            TComment& Comment, const std::function<bool()>& Write);
  QWidget* CreateArchivePane();
  // Picture: an index of the tool bar's pictures, or -1 for a caption alone.
  TTntToolButton* AddToolButton(QToolBar* bar, const char* name, const QString& caption, int picture = -1);
  void ArchiveBeforeClose();
  void ArchiveAfterClose();
  void AfterOpen(const QString& FileName);
  void OpenInnerArchive();
  void FinishOpening();
  void OpeningFailed(const QString& Text, const QString& PreviousAddress);
  void CreateExplorerPane();
  void CreateExchangeHooks();
  void AddDroppedFiles(const QStringList& Files);
  bool CanDragEntries() const;
  // Removes copies an earlier copy, drag or opening left in the work folder
  // at the paths about to be extracted again (only paths inside the work
  // folder).
  static void RemoveWorkCopies(const QStringList& Paths);
  // Names in the error window the entries that could not be extracted into
  // the work folder (their names would leave it).
  static void ReportRefusedEntries(const QStringList& FullNames);
  // Extracts the entries a clipboard object holds into Folder.
  void ExtractCopiedEntries(TDataObject* Object, const QString& Folder);
  // Extracts what Drag promised into the folder of its drop; Indexes names
  // the entries when the drag carried a whole folder.
  void ExtractDraggedEntries(TDragOut& Drag, TIndex* Indexes, const QString& Folder);
  void MoveCopiesToShownNames(const TIndex& Entries, const QString& BasePath, bool KeepPaths);
  std::unique_ptr<TIndex> treeDragIndex_;
  void CreatePainters();
  void ApplyViewColours();
  void SetLeftPaneWidth(int Width);
  void FitLeftPane();
  void PaintFlatTabs();
  void PlaceBlankPicture();

  // Commands, actions, menus and the search pane.
  void CreateActions();
  void CreateMenus();
  void CreateSearchPane();
  void ConnectCommands();
  // An entry copied to the work folder for its program: the copy as it was
  // when last offered (or opened), and where a change goes back to. The window
  // may show another archive by the time the copy changes. The copy is known
  // by its size and file as well as its time: two saves may fall within one
  // tick of the file system's clock.
  struct TOpenedEntry {
    std::optional<Platform::TFileIdentity> Copy;
    QString Archive;        // local file name of the archive it came from
    QString ArchiveFolder;  // its folder in that archive
    QByteArray Password;    // the password entered for that archive
    // For a stored name that is no UTF-8: the path of its bytes, where the
    // copy goes to be put back under that name (see OpenEntry).
    QString StoredCopy;
  };
  // Whether the copy differs from what was made or last offered back.
  bool CopyChangedSinceOffered(const QString& Target) const;
  bool CopyEntryToOpen(const QString& Folder, const QString& FullName, const QString& StoredName,
                       const QString& Target, const QString& Written);
  // Starts the copy's program and offers a change back once it ends.
  void OpenEntryCopy(const QString& Target);
  void OfferChangedCopies();
  void WatchOpenedEntry(const QString& Target, const TOpenedEntry& Entry);
  std::optional<Platform::TFileIdentity> AskWriteBack(const QString& Target, const TOpenedEntry& Entry);
  void ShowPopupAt(QMenu* Menu, bool OverHeader, const QPoint& GlobalPos);
  QString EntryTarget(const QString& Folder, const QString& EntryName) const;
  QString OpenedEntriesFolder(const QString& Archive);
  std::unique_ptr<QFileSystemWatcher> entryWatcher_;
  QHash<QString, TOpenedEntry> openedEntries_;  // by the watched file
  // Watched files whose question is open, or whose linked program runs.
  QSet<QString> askedEntries_;
  QHash<QString, QString> openedEntriesFolders_;  // by the archive's file name
  std::unique_ptr<TProgressForProgressBar> searchProgress_;
  int stoppedSearchCount_ = -1;
  bool searchRunning_ = false;
  QList<QAction*> columnItems_;
  bool editMenuOpen_ = false;

  TMofra& document_;
  int32_t busyCount_ = 0;
  QLabel* statusPanels_[4] = {};
  QString addressPath_;
  bool addressBarWanted_ = true;
  bool explorerReady_ = false;
  bool toolBarCaptions_ = true;
  int commentHeight_ = kDesignCommentHeight;
  // The left pane's width as the user set it; a narrow window may show less.
  int wantedLeftWidth_ = kDesignLeftPaneWidth;
  QTimer* snapTimer_ = nullptr;
};

// Holds the main window's busy guard for a scope (BeginWork, and EndWork when
// the scope ends, also after an exception).
class TBusyScope {
 public:
  explicit TBusyScope(TMain_Form& Form) : form_(Form) { form_.BeginWork(); }
  ~TBusyScope() { form_.EndWork(); }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  TMain_Form& form_;
};

// A window pulled inside its monitor: a right edge beyond the monitor's moves
// it left, otherwise a left edge before the monitor's moves it right; the
// same for bottom and top.
QRect PullInsideMonitor(const QRect& Window, const QRect& Monitor);
// Where a second window opens: 30 pixels further, or 30 back when that would
// leave the screen.
int CascadedPosition(int Position, int Size, int ScreenSize);
// The window moved onto the screen edges that lie within Power pixels.
QPoint SnapToEdges(const QRect& Window, const QRect& Screen, int Power);

// Writes a view tab's caption downwards from the top of rect, one character a
// line, each centred, in the painter's pen.
void DrawTabCaption(QPainter& painter, const QTabBar& bar, int index, const QRect& rect);

// The one main window, or nullptr before OpenMainForm made it.
TMain_Form* MainFormInstance();
// Makes and shows the main window when it does not exist, then opens
// FileName when it is not empty; answers what OpenArchive answers (false
// without a name).
bool OpenMainForm(const QString& FileName);
// Frees the main window (normal exit and tests).
void CloseMainForm();
