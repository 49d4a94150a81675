/*
 * Supplies icons by index or by name. TImageList keeps its own pictures, while TSystemImageSource
 * passes each request on to the system list it refers to. The toolbar and named pictures come from
 * resources at 1x and 2x, and Qt picks the one that suits the screen.
 */
#include "Exe/UserInterface/ImageList.h"

#include "Exe/Archive/UserInterface_Shell.h"
#include "Exe/UserInterface/TimerAnimate.h"

int32_t TImageList::Add(const QPixmap& Picture) {
  // Scaling ignores proportions, so a picture of another shape is stretched to fill the size.
  images_.append(QIcon(Picture.size() == size_ ? Picture : Picture.scaled(size_)));
  return int32_t(images_.size() - 1);
}

QIcon TImageList::Image(int32_t Index) const {
  return Index >= 0 && Index < images_.size() ? images_[Index] : QIcon();
}

QSize TSystemImageSource::ImageSize() const { return {list_.IconSize(), list_.IconSize()}; }

QIcon TSystemImageSource::Image(int32_t Index) const { return list_.Icon(Index); }

namespace {

constexpr int kToolbarPictureSize = 24;

// The frames of one strip of ours at a scale, marked with that scale.
QList<QPixmap> ScaledFrames(const QString& Strip, int Scale) {
  const QString suffix = Scale == 1 ? QString() : QStringLiteral("@%1x").arg(Scale);
  QList<QPixmap> frames =
      StripFrames(QStringLiteral(":/%1%2.png").arg(Strip, suffix), kToolbarPictureSize * Scale);
  // A 48-pixel frame marked 2 counts as 24 units; unmarked, it would be drawn at double size.
  for (QPixmap& frame : frames) frame.setDevicePixelRatio(Scale);
  return frames;
}

}  // namespace

QIcon ToolbarIcon(int Index) {
  static const QList<QIcon> icons = [] {
    // tpParent is the last picture, so this makes 8 icons, indexes 0 to 7.
    QList<QIcon> made(tpParent + 1);
    const struct {
      const char* strip;
      QIcon::Mode mode;
    } states[] = {{"Toolbar", QIcon::Normal}, {"ToolbarHot", QIcon::Active}};
    for (const auto& state : states) {
      for (int scale : {1, 2}) {
        const QList<QPixmap> frames = ScaledFrames(QLatin1String(state.strip), scale);
        // A strip with fewer frames leaves the remaining icons without that picture.
        for (int i = 0; i < made.size() && i < frames.size(); ++i) made[i].addPixmap(frames[i], state.mode);
      }
    }
    return made;
  }();
  return Index >= 0 && Index < icons.size() ? icons[Index] : QIcon();
}

QIcon TwoScalePicture(const QString& Name) {
  QIcon icon;
  for (int scale : {1, 2}) {
    QPixmap picture(QStringLiteral(":/%1%2.png").arg(Name, scale == 1 ? QString() : QStringLiteral("@2x")));
    picture.setDevicePixelRatio(scale);
    icon.addPixmap(picture);
  }
  return icon;
}
