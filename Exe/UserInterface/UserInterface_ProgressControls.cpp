/*
 * Forwards caption, check box and progress calls to Qt widgets, and limits how often a progress
 * bar is redrawn. SetPosition turns a position into a percentage, and only a changed percentage
 * reaches the title and the pacing. The pacing then either draws through ShowLatest or leaves that
 * to a one-shot timer. The status bar variant adds a delayed appearance in front of the same path.
 * SetMax belongs before the positions it applies to, since it does not recompute the percentage
 * itself.
 */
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

bool TRedrawPace::Due(uint32_t Now) {
  // Unsigned subtraction stays right when the tick counter wraps: a last draw at 0xFFFFFFF0 and a
  // Now of 0x10 are 32 ms apart, so no redraw is due yet.
  if (drawn_ && Now - lastDraw_ < kIntervalMs) return false;
  drawn_ = true;
  lastDraw_ = Now;
  return true;
}

uint32_t TRedrawPace::WaitFrom(uint32_t Now) const {
  const uint32_t since = Now - lastDraw_;
  // A redraw 15 ms ago leaves 25 ms to wait. Without the zero case, 50 ms would wrap to a huge
  // unsigned wait.
  return !drawn_ || since >= kIntervalMs ? 0 : kIntervalMs - since;
}

TProgressForProgressBar::TProgressForProgressBar(QProgressBar* Bar) : bar_(Bar) {
  pendingRedraw_.setSingleShot(true);
  pendingRedraw_.callOnTimeout([this] { ShowLatest(); });
}

bool TProgressForProgressBar::GetVisible() { return !bar_->isHidden(); }

void TProgressForProgressBar::SetMax(int64_t Value) {
  max_ = Value;
  bar_->setRange(0, 100);
}

int32_t ProgressPercent(int64_t Value, int64_t Max) {
  if (Max == 100) return int32_t(uint32_t(uint64_t(Value)));
  // Dividing as doubles avoids overflowing 64 bits, and the cast truncates: 199 of 200 is 99.5 and
  // shows as 99.
  if (Max > 0) return int32_t(double(Value) / double(Max) * 100);
  return 0;
}

void TProgressForProgressBar::SetPosition(int64_t Value) {
  if (Overall) {
    // After 70, a 50 is dropped; a 0 passes and resets lastPosition_, so a following 50 counts
    // again.
    if (Value < lastPosition_ && Value > 0) return;
    lastPosition_ = Value;
  }
  position_ = Value;
  const int32_t percent = ProgressPercent(Value, max_);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  if (Overall)
    SetApplicationTitle(Value == 0 ? ProductName : ProductName + QStringLiteral(" - %1%").arg(percent));
  const uint32_t now = Platform::TickCount();
  // A running timer is left alone: ShowLatest reads lastPercent_ when it fires, so it picks up
  // later changes and steady updates cannot keep pushing the redraw back.
  if (pace_.Due(now) || (Overall && (percent == 0 || percent == 100)))
    ShowLatest();
  else if (!pendingRedraw_.isActive())
    pendingRedraw_.start(int(pace_.WaitFrom(now)));
}

// The control holds a position within its range; setting it draws at once
// (the control repaints itself at its ends), so it is set only when drawn.
void TProgressForProgressBar::ShowLatest() {
  // Cancels a waiting redraw, which would only draw the same percentage again.
  pendingRedraw_.stop();
  bar_->setValue(std::clamp(lastPercent_, bar_->minimum(), bar_->maximum()));
  bar_->repaint();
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
  // The bar is shown before the position is passed on, so a redraw that follows finds it visible.
  // Another SetVisible(true) in the meantime restarts the delay.
  if (bar_->isHidden() && showRequested_ && Platform::TickCount() - showTick_ > kShowDelayMs) {
    bar_->show();
    Platform::ProcessMessages();
  }
  TProgressForProgressBar::SetPosition(Value);
}
