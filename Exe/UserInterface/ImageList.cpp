#include "Exe/UserInterface/ImageList.h"

#include "Exe/Archive/UserInterface_Shell.h"

int32_t TImageList::Add(const QPixmap& Picture) {
  images_.append(QIcon(Picture.size() == size_ ? Picture : Picture.scaled(size_)));
  return int32_t(images_.size() - 1);
}

QIcon TImageList::Image(int32_t Index) const {
  return Index >= 0 && Index < images_.size() ? images_[Index] : QIcon();
}

QSize TSystemImageSource::ImageSize() const { return {list_.IconSize(), list_.IconSize()}; }

QIcon TSystemImageSource::Image(int32_t Index) const { return list_.Icon(Index); }
