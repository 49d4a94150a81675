// The busy animation of the main window's list area: it appears only when
// opening an archive takes longer than three seconds.
//
// hidden --Start--> waiting --3000 ms--> showing --Stop--> hidden
// (Stop while waiting goes straight back to hidden.)
#pragma once

#include <QList>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

class TTimerAnimate : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDelayMs = 3000;
  static constexpr int kFrameMs = 100;

  explicit TTimerAnimate(QWidget* parent = nullptr);

  void Start();
  void Stop();

  bool Waiting() const { return Timer.isActive(); }
  bool Playing() const { return frameTimer_.isActive(); }
  int FrameCount() const { return int(frames_.size()); }
  int CurrentFrame() const { return frame_; }

  // Fires once kDelayMs after Start unless Stop came first.
  QTimer Timer;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Appear();
  void NextFrame();

  QList<QPixmap> frames_;
  QTimer frameTimer_;
  int frame_ = 0;
};

// The frames of one of our generated picture strips (a PNG resource such as
// ":/FindFolder.png"), cut at frameWidth; a last partial frame is dropped.
QList<QPixmap> StripFrames(const QString& Resource, int frameWidth);
// The frames of the busy animation, cut from our generated strip.
QList<QPixmap> FindFolderFrames();
