// The skinned progress window: the progress interface shown through a widget
// skin (the option Widget) instead of the classic dialog. The window is made
// when first needed and goes away at Finish, unless the skin's test button
// holds it open for the test run that follows. Parts the skin has no element
// for are null parts.
#pragma once

#include "Exe/Archive/UserInterface_Progress.h"
#include "Exe/UserInterface/Widget.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <climits>
#include <memory>

// The animation section a progress mode loads.
extern const std::array<const char*, ProgressModeCount> WidgetAnimationSections;

class TStaticForWidget : public TStatic {
 public:
  explicit TStaticForWidget(TWidgetLabel* Label) : Label(Label) {}
  TWidgetLabel* Label;
  QString GetCaption() override { return Label ? Label->Text : QString(); }
  void SetCaption(const QString& Text) override {
    if (Label) Label->Text = Text;
  }
};

// A test button counts as enabled exactly while it is shown.
class TCheckForWidget : public TCheck {
 public:
  explicit TCheckForWidget(TWidgetCheckBox* Box) : Box(Box) {}
  TWidgetCheckBox* Box;
  QString GetCaption() override { return QString(); }
  void SetCaption(const QString&) override {}
  bool GetChecked() override { return Box && Box->IsChecked(); }
  void SetChecked(bool) override {}
  bool GetEnabled() override { return GetVisible(); }
  void SetEnabled(bool Value) override { SetVisible(Value); }
  bool GetVisible() override { return Box && Box->Visible; }
  void SetVisible(bool Value) override {
    if (Box) Box->SetVisible(Value);
  }
};

// The tile bar with the percentage label and digits. The overall bar never
// goes back except to 0 and writes its percentage into the application title.
class TProgressForWidget : public TProgress {
 public:
  TProgressForWidget(TMofraWidget* Widget, bool WithPercent)
      : Widget(Widget), Bar(Widget->Progress), WithPercent(WithPercent) {}
  TMofraWidget* Widget;
  TWidgetProgressBar* Bar;
  int64_t Max = 0, Position = 0, LastPosition = 0;
  bool WithPercent;
  bool Overall = false;

  int64_t GetMax() override { return Max; }
  int64_t GetPosition() override { return Position; }
  bool GetVisible() override { return Bar && Bar->Visible; }
  void SetMax(int64_t Value) override;
  void SetPosition(int64_t Value) override;
  void SetVisible(bool Value) override;
  int32_t GetHeight() override { return Bar ? Bar->Height : 0; }
  int32_t GetLeft() override { return Bar ? Bar->Left : 0; }
  int32_t GetTop() override { return Bar ? Bar->Top : 0; }
  int32_t GetWidth() override { return Bar ? Bar->Width : 0; }
};

class TProgressWidget;

class TProgressWidget_Form : public QWidget {
 public:
  explicit TProgressWidget_Form(TProgressWidget* Owner);
  ~TProgressWidget_Form() override;

  TProgressWidget* OwnerWindow;
  std::unique_ptr<TMofraWidget> Widget;
  std::unique_ptr<TProgress> AddPart, AllPart, FilePart;
  std::unique_ptr<TStatic> MessagePart;
  std::unique_ptr<TCheck> TestPart;
  QTimer Timer_Time;
  uint32_t StartTick = UINT32_MAX;
  int32_t PreviousEstimate = INT_MAX;

  void StartMode(uint8_t Mode, const QString& Message);
  void ResetStartTime();
  void CancelClick();
  // The remaining time in the skin's Time label: first 3000 ms after Start,
  // then every 500 ms, from 5 % of the overall bar on.
  void Timer_TimeTimer();
  // As the classic dialog's, over the window without its top 30 pixels.
  void AnimateRects(bool Opening);

 protected:
  void closeEvent(QCloseEvent* Event) override;
};

class TProgressWidget : public TProgressWindow {
 public:
  TProgressWidget() = default;
  ~TProgressWidget() override;

  bool RememberedTest = false;
  TProgressWidget_Form* Form() const { return form_.get(); }

  QString GetCaption() override;
  void SetCaption(const QString& Text) override;
  TProgress& AddProgress() override { return *EnsureForm().AddPart; }
  TProgress& AllProgress() override { return *EnsureForm().AllPart; }
  TProgress& FileProgress() override { return *EnsureForm().FilePart; }
  void SetFileName(const QString& FileName) override;
  TStatic& Message() override { return *EnsureForm().MessagePart; }
  TCheck& TestCheck() override { return *EnsureForm().TestPart; }
  int32_t GetHeight() override { return EnsureForm().height(); }
  int32_t GetLeft() override { return EnsureForm().x(); }
  int32_t GetTop() override { return EnsureForm().y(); }
  int32_t GetWidth() override { return EnsureForm().width(); }
  uintptr_t GetHandle() override { return uintptr_t(EnsureForm().winId()); }
  bool TestWhenDone() override;
  void Start(uint8_t Mode, const QString& Message) override;
  void Show() override;
  void Refresh() override;
  void Finish() override;

 private:
  TProgressWidget_Form& EnsureForm();
  std::unique_ptr<TProgressWidget_Form> form_;
};
