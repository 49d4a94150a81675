// The widget engine: skinned, borderless windows with per-pixel alpha drawn
// from a skin folder (a Properties.ini and 32-bit premultiplied bitmaps).
//
// TWidgetBitmap is the drawing surface, TWidgetCollection owns the elements,
// redraws them every 50 ms, fades the host window in and out and routes the
// mouse; the elements (animation, label, button, check box, image, digit
// display, tile bar) paint into the collection's working picture only when
// their state changed. TMofraWidget is the element set of a progress skin,
// TTestWidget feeds it with demonstration data for the skin preview.
// The skin reader and the package installer live here as well.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

// ---------------------------------------------------------------------------
// Skin reader

// "#RRGGBB" of a colour.
QString ColorToHtml(QColor Color);
// The colour of "#RRGGBB" (exactly seven characters, a bad hex pair counts 0);
// Default for anything else.
QColor HtmlToColor(const QString& Text, QColor Default);
// A value of a skin's ini file, empty when missing.
QString ReadSkinIniString(const QString& FileName, const QString& Section, const QString& Key);

enum TWidgetFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

class TWidgetConfig {
 public:
  explicit TWidgetConfig(const QString& Folder) : Folder(Folder) {}
  virtual ~TWidgetConfig() = default;
  QString Folder;  // ends with "/"

  virtual bool SectionExists(const QString& Section) = 0;
  virtual QString ReadString(const QString& Section, const QString& Key, const QString& Default) = 0;
  // Decimal, or hexadecimal after "0x"/"0X" when the value is longer than two
  // characters, kept within -16384..16384 (the longest side a widget can
  // have); Default when the value is no number.
  virtual int32_t ReadInteger(const QString& Section, const QString& Key, int32_t Default);
  virtual QColor ReadColor(const QString& Section, const QString& Key, QColor Default);
  // "right" 2, "center" 1, anything else 0.
  virtual int32_t ReadAlignment(const QString& Section);
  // Key "Alpha" (default 255) kept within -1..255.
  virtual int32_t ReadAlpha(const QString& Section);
  virtual int32_t ReadLeft(const QString& Section) { return ReadInteger(Section, QStringLiteral("Left"), 0); }
  virtual int32_t ReadTop(const QString& Section) { return ReadInteger(Section, QStringLiteral("Top"), 0); }
  virtual int32_t ReadWidth(const QString& Section) { return ReadInteger(Section, QStringLiteral("Width"), 0); }
  virtual int32_t ReadHeight(const QString& Section) { return ReadInteger(Section, QStringLiteral("Height"), 0); }
  // "FontName" (default "굴림"), "FontSize" (points, 9), "FontColor" (black)
  // and "FontStyle": the words bold, italic, underline, strikeout anywhere.
  virtual void ReadFont(const QString& Section, QString& Name, uint8_t& Style, QColor& Color, int32_t& Size);
};

// Reads the folder's Properties.ini; the section names are read once.
class TWidgetIniConfig : public TWidgetConfig {
 public:
  explicit TWidgetIniConfig(const QString& Folder);
  QString IniFile;
  QStringList Sections;  // sorted

  void LoadSections();
  bool SectionExists(const QString& Section) override;
  QString ReadString(const QString& Section, const QString& Key, const QString& Default) override;
};

// ---------------------------------------------------------------------------
// Skin folders and packages

// Skins the user installed ($XDG_DATA_HOME/Mofra/Widgets/) and the skins that
// ship with the program (the program folder's "Widgets/").
QString UserWidgetsFolder();
QString ShippedWidgetsFolder();
// The folder of the skin with that name (ending in "/"), its case aside: the
// user's first, then the shipped one; empty when neither exists.
QString FindWidgetFolder(const QString& Name);
// The option Widget names a skin whose folder holds Properties.ini and
// Body.bmp; "default" names none.
bool IsWidgetAvailable();

// The gallery: "default" (no info, no picture) first, then every skin folder
// (the user's, then the shipped ones not shadowed by a user skin) with
// "homepage;designer" and a 200 x 100 picture.
void FillWidgetList(QStringList& Names, QStringList& Infos, std::vector<QImage>& Images);

// Installs a .mfw package (a ZIP archive) into the user's widgets folder under
// the title of its Properties.ini. Asks first unless Silent; an installed skin
// of that title is replaced only when Silent. The package is unpacked into a
// fresh temporary folder that is removed in every case. Returns whether the
// skin was installed; a package that cannot be read whole throws. A skin
// folder that cannot be made is told (unless Silent) and leaves nothing.
bool InstallWidget(const QString& FileName, bool Silent);

// ---------------------------------------------------------------------------
// Surface

// A 32-bit picture (premultiplied ARGB, blue green red alpha in memory) with
// the place it is drawn at relative to the point its user gives.
class TWidgetBitmap {
 public:
  QImage Image;
  int32_t OffsetX = 0;
  int32_t OffsetY = 0;

  int32_t Width() const { return Image.width(); }
  int32_t Height() const { return Image.height(); }
  // Reads a BMP file keeping the fourth byte of 32-bit pixels as alpha;
  // throws EBitmapLoadError when the file is missing or damaged.
  void LoadFromFile(const QString& FileName);
  // The rectangle of Source copied to the same place here, clipped to both.
  void CopyRect(const TWidgetBitmap& Source, int32_t X, int32_t Y, int32_t Width, int32_t Height);
  // All of Source with its top-left pixel at (X + its OffsetX, Y + its
  // OffsetY), clipped; false when nothing was inside.
  bool DrawBitmap(int32_t X, int32_t Y, const TWidgetBitmap& Source);
  // One line of text in Font and Color, vertically centred in the rectangle,
  // cut with an ellipsis; the changed pixels take alpha Alpha (-1: the alpha
  // that was there) and are premultiplied. False when the clipped rectangle
  // is empty.
  bool DrawText(int32_t Left, int32_t Top, int32_t Alpha, int32_t Alignment, const QString& Text,
                int32_t Height, int32_t Width);
  QFont Font;
  QColor FontColor = Qt::black;
};

// A BMP file's pixels; 32-bit files keep their fourth byte as alpha.
QImage ReadWidgetBmp(const QByteArray& Data);

// Whether the window system blends translucent windows with what lies below
// (on X11: a compositing manager owns the _NET_WM_CM_S selection).
bool CompositorRunning();
// Replaces the question (tests); an empty function restores it.
void SetCompositorProbe(std::function<bool()> Probe);

class TWidgetObject;

class TWidgetCollection : public QObject {
 public:
  // Host may be null (no window: nothing is shown). Throws when the skin's
  // Body.bmp cannot be read. A descendant passes InitializeNow false to its
  // base and calls Initialize at the end of its own constructor, so that its
  // own Build runs.
  TWidgetCollection(QWidget* Host, bool Fade, const QString& SkinFolder, bool InitializeNow = true);
  ~TWidgetCollection() override;

  std::vector<std::unique_ptr<TWidgetObject>> Elements;
  QString SkinFolder;
  QPointer<QWidget> Window;
  QTimer Timer;
  std::unique_ptr<TWidgetConfig> Config;
  TWidgetBitmap Working;
  TWidgetBitmap Background;
  TWidgetObject* Captured = nullptr;
  bool Fade = false;
  uint8_t Alpha = 255;
  // Starts the window system's move of the host; tests count the calls.
  std::function<void()> StartMove;
  // Every push of Working and Alpha to the window.
  int32_t LayeredUpdates = 0;
  // No compositing manager shows per-pixel alpha: the window is cut to the
  // pixels whose alpha is at least 128 and never fades.
  bool MaskFromAlpha = false;

  virtual void Build();
  // Paints the elements in list order, those that take presses after all
  // the others, so that buttons stay on top of any text or picture.
  virtual void HasChanges(bool& Changed);
  virtual void SetActive(bool) {}
  void SetTimerEnabled(bool Value);
  void AddElement(TWidgetObject* Element);
  void ClearHover();
  void UpdateLayered();
  void FadeOut();
  void TimerTick();

  // The mouse, in window pixels.
  void MouseMoveAt(int32_t X, int32_t Y);
  void LeftButtonDownAt(int32_t X, int32_t Y);
  void LeftButtonUp();
  // Of the shown elements at the point, the topmost that takes presses, else
  // the topmost: a skin whose text or picture lies over a button cannot make
  // the button unreachable.
  TWidgetObject* ElementAt(int32_t X, int32_t Y) const;
  // Elements that take presses and overlap Cover are drawn anew on the next
  // tick, over what Cover drew or erased.
  void RedrawPressablesUnder(const TWidgetObject& Cover);

 protected:
  // Build, size the host to the body picture and show the first picture.
  void Initialize();
  bool eventFilter(QObject* Watched, QEvent* Event) override;
};

class TWidgetObject {
 public:
  explicit TWidgetObject(TWidgetCollection* Owner);
  virtual ~TWidgetObject() = default;

  TWidgetCollection* Owner;
  TWidgetBitmap* Working;
  TWidgetBitmap* Background;
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  std::function<void(TWidgetObject* Sender)> OnClick;
  bool Visible = true;
  bool Hover = false;
  bool Pressed = false;

  virtual void MouseEnter() {}
  virtual void MouseLeave() {}
  virtual bool MouseDown() {
    Pressed = true;
    return false;
  }
  virtual void MouseUp() { Pressed = false; }
  virtual void Click() {
    if (OnClick) OnClick(this);
  }
  virtual Qt::CursorShape GetCursor() { return Qt::ArrowCursor; }
  virtual void ResetPaint() {}
  virtual bool Load(const QString&) { return true; }
  virtual bool Paint() { return false; }
  virtual void Erase();
  // Shown and inside the element's rectangle.
  virtual bool HitTest(int32_t X, int32_t Y);
  // A press on the element does something (its MouseDown handles it).
  virtual bool TakesPresses() const { return false; }
  bool Overlaps(const TWidgetObject& Other) const;

  void Enter();
  void Leave();
  void SetVisible(bool Value);

 protected:
  TWidgetConfig& Config() { return *Owner->Config; }
  // Left, Top, Width and Height from the section.
  void LoadBounds(const QString& Section);
  QString SkinFile(const QString& Name) const { return Owner->SkinFolder + Name; }
};

// ---------------------------------------------------------------------------
// Elements

class TWidgetAnimate : public TWidgetObject {
 public:
  using TWidgetObject::TWidgetObject;
  std::vector<std::unique_ptr<TWidgetBitmap>> Frames;
  int32_t FrameIndex = 0;
  int32_t Count = 0;
  // Which frame each Paint drew; tests read it.
  std::function<void(int32_t Frame)> OnFrameDrawn;

  bool Load(const QString& Section) override;
  bool Paint() override;
  void ResetPaint() override { FrameIndex = 0; }
  void AddFrame(const QString& Section, int32_t N);
};

class TWidgetLabel : public TWidgetObject {
 public:
  using TWidgetObject::TWidgetObject;
  QString Text, LastText;
  int32_t Alignment = 0;
  int32_t Alpha = 255;
  QString FontName;
  int32_t FontSize = 9;
  QColor FontColor = Qt::black;
  uint8_t FontStyle = 0;

  bool Load(const QString& Section) override;
  bool Paint() override;
  void ResetPaint() override { LastText.clear(); }
};

class TWidgetButton : public TWidgetObject {
 public:
  using TWidgetObject::TWidgetObject;
  std::array<TWidgetBitmap, 4> Pictures;  // pictures 1 to 4
  const TWidgetBitmap* LastDrawn = nullptr;

  bool Load(const QString& Section) override;
  bool Paint() override;
  void ResetPaint() override { LastDrawn = nullptr; }
  bool MouseDown() override {
    Pressed = true;
    return true;
  }
  void MouseUp() override;
  bool TakesPresses() const override { return true; }
  Qt::CursorShape GetCursor() override { return OnClick ? Qt::PointingHandCursor : Qt::ArrowCursor; }
  // 1 normal, 2 under the mouse, 3 pressed outside, 4 pressed under the mouse.
  int32_t PictureNumber() const { return 1 + 2 * int32_t(Pressed) + int32_t(Hover); }
};

class TWidgetCheckBox : public TWidgetButton {
 public:
  using TWidgetButton::TWidgetButton;
  bool Checked = false;

  bool MouseDown() override { return true; }
  void MouseUp() override;
  Qt::CursorShape GetCursor() override { return Qt::PointingHandCursor; }
  bool IsChecked() const { return Pressed; }
};

class TWidgetImage : public TWidgetObject {
 public:
  using TWidgetObject::TWidgetObject;
  TWidgetBitmap Deactivated, Activated;
  int32_t ActiveIndex = 0;
  const TWidgetBitmap* LastDrawn = nullptr;
  QString Homepage;

  bool Load(const QString& Section) override;
  bool Paint() override;
  void ResetPaint() override { LastDrawn = nullptr; }
  bool MouseDown() override;
  void MouseUp() override;
  bool TakesPresses() const override { return !Homepage.isEmpty(); }
  Qt::CursorShape GetCursor() override;
};

class TWidgetPercent : public TWidgetObject {
 public:
  using TWidgetObject::TWidgetObject;
  TWidgetBitmap PercentBack, Hundred;
  std::array<TWidgetBitmap, 10> Tens, Units;
  int32_t Value = 0;
  int32_t LastValue = 1000;
  // Every picture drawn ("%", "100", "10", "20", ..., "0" ... "9" for the
  // units, tens as "00".."90"); tests read it.
  std::function<void(const QString& Picture)> OnPictureDrawn;

  bool Load(const QString& Section) override;
  bool Paint() override;
  void ResetPaint() override { LastValue = 1000; }
  void Erase() override;

 private:
  void DrawPicture(const TWidgetBitmap& Picture, const QString& Name);
};

struct TPercentDigits {
  int32_t Hundreds, Tens, Units;
};
TPercentDigits SplitPercent(int32_t V);

class TWidgetProgressBar : public TWidgetObject {
 public:
  using TWidgetObject::TWidgetObject;
  TWidgetBitmap Tile;
  int32_t BarCount = 0, BarSpace = 0, Step = 0, Lit = 0, LitDrawn = 0;
  int64_t Done = 0, Total = 0;

  bool Load(const QString& Section) override;
  bool Paint() override;
  void ResetPaint() override { LitDrawn = 0; }
  int32_t LitCount() const;
};

// The elements of a progress skin, each made when its section exists (the
// animation always), in painting order.
class TMofraWidget : public TWidgetCollection {
 public:
  TMofraWidget(QWidget* Host, bool Fade, const QString& SkinFolder, bool InitializeNow = true);

  TWidgetImage* Logo = nullptr;
  TWidgetAnimate* Animation = nullptr;
  TWidgetButton* CancelButton = nullptr;
  TWidgetButton* MinimizeButton = nullptr;
  TWidgetCheckBox* TestButton = nullptr;
  TWidgetLabel* Title = nullptr;
  TWidgetLabel* ArchiveFileName = nullptr;
  TWidgetLabel* FileName = nullptr;
  TWidgetLabel* Time = nullptr;
  TWidgetLabel* PercentText = nullptr;
  TWidgetPercent* PercentImage = nullptr;
  TWidgetProgressBar* Progress = nullptr;

  void Build() override;
  void SetActive(bool Active) override;
  void SetPercent(int32_t N);
  void MinimizeClick();
  void LogoClick();
  // Loads an animation section into the animation element (empty when the
  // skin has no such section).
  void LoadAnimation(const QString& Section);

 private:
  template <typename T>
  T* MakeElement(const QString& Section);
};

// Opens an http or https address with the desktop's opener; other schemes
// (file:, javascript:, ...) are ignored, since skins come from outside.
// Returns whether the address was handed on.
bool OpenHomepage(const QString& URL);
// Replaces the desktop opener (tests); an empty function restores it.
void SetHomepageOpener(std::function<void(const QString& URL)> Opener);

// The progress element set running on demonstration data.
class TTestWidget : public TMofraWidget {
 public:
  TTestWidget(QWidget* Host, bool Fade, const QString& SkinFolder);
  QStringList DemoFiles;
  int32_t DemoIndex = 0;
  int32_t DemoCounter = 0;

  void Build() override;
  void HasChanges(bool& Changed) override;
  void CancelClick();
  static QStringList ListSystemFiles();
};
