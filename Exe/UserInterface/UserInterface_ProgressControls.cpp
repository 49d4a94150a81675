#include "Exe/UserInterface/UserInterface_ProgressControls.h"

#include "Exe/Archive/MFCommonConsts.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Platform/FileSystem.h"
#include "Platform/MessagePump.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>

QString TStaticForStaticText::GetCaption() { return text_->text(); }

void TStaticForStaticText::SetCaption(const QString& Text) { text_->setText(Text); }

QString TCheckForCheckBox::GetCaption() { return box_->text(); }
void TCheckForCheckBox::SetCaption(const QString& Text) { box_->setText(Text); }
bool TCheckForCheckBox::GetChecked() { return box_->isChecked(); }
void TCheckForCheckBox::SetChecked(bool Value) { box_->setChecked(Value); }
bool TCheckForCheckBox::GetEnabled() { return box_->isEnabled(); }
void TCheckForCheckBox::SetEnabled(bool Value) { box_->setEnabled(Value); }
bool TCheckForCheckBox::GetVisible() { return !box_->isHidden(); }
void TCheckForCheckBox::SetVisible(bool Value) { box_->setVisible(Value); }

bool TProgressForProgressBar::GetVisible() { return !bar_->isHidden(); }

void TProgressForProgressBar::SetMax(int64_t Value) {
  max_ = Value;
  bar_->setRange(0, 100);
}

void TProgressForProgressBar::SetPosition(int64_t Value) {
  if (Overall) {
    if (Value < lastPosition_ && Value > 0) return;
    lastPosition_ = Value;
  }
  position_ = Value;
  int32_t percent = 0;
  if (max_ == 100)
    percent = int32_t(uint32_t(uint64_t(Value)));
  else if (max_ > 0)
    percent = int32_t(double(Value) / double(max_) * 100);
  if (percent == lastPercent_) return;
  // The control holds a position within its range.
  bar_->setValue(std::clamp(percent, bar_->minimum(), bar_->maximum()));
  bar_->repaint();
  lastPercent_ = percent;
  if (Overall)
    SetApplicationTitle(Value == 0 ? ProductName : ProductName + QStringLiteral(" - %1%").arg(percent));
}

void TProgressForProgressBar::SetVisible(bool Value) { bar_->setVisible(Value); }
int32_t TProgressForProgressBar::GetHeight() { return bar_->height(); }
int32_t TProgressForProgressBar::GetLeft() { return bar_->x(); }
int32_t TProgressForProgressBar::GetTop() { return bar_->y(); }
int32_t TProgressForProgressBar::GetWidth() { return bar_->width(); }

void TProgressForStatusProgressBar::SetVisible(bool Value) {
  if (Value) {
    showRequested_ = true;
    showTick_ = Platform::TickCount();
    return;
  }
  bar_->hide();
  showRequested_ = false;
}

void TProgressForStatusProgressBar::SetPosition(int64_t Value) {
  if (bar_->isHidden() && showRequested_ && Platform::TickCount() - showTick_ > kShowDelayMs) {
    bar_->show();
    Platform::ProcessMessages();
  }
  TProgressForProgressBar::SetPosition(Value);
}
