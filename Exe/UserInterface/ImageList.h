// Image lists as the controls use them: images of one size, reached by index.
// TImageList holds its own pictures; TSystemImageSource shows the process-wide
// shell icon list at one size.
#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QSize>

#include <cstdint>

class TSystemImageList;

class TImageSource {
 public:
  virtual ~TImageSource() = default;
  virtual QSize ImageSize() const = 0;
  // A null icon for an index outside the list.
  virtual QIcon Image(int32_t Index) const = 0;
};

class TImageList final : public TImageSource {
 public:
  explicit TImageList(QSize Size) : size_(Size) {}
  // Appends a picture (scaled to the list's size) and answers its index.
  int32_t Add(const QPixmap& Picture);
  int32_t Count() const { return int32_t(images_.size()); }
  QSize ImageSize() const override { return size_; }
  QIcon Image(int32_t Index) const override;

 private:
  QSize size_;
  QList<QIcon> images_;
};

class TSystemImageSource final : public TImageSource {
 public:
  explicit TSystemImageSource(const TSystemImageList& List) : list_(List) {}
  QSize ImageSize() const override;
  QIcon Image(int32_t Index) const override;

 private:
  const TSystemImageList& list_;
};

// Pictures of the main tool bar, in the order of its image lists.
enum TToolbarPicture : int {
  tpNew = 0,
  tpOpen,
  tpClose,
  tpExtract,
  tpAdd,
  tpSetup,
  tpExit,
  tpParent,
};
// A tool-bar picture at both scales: the quiet picture (ImageList_Toolbar)
// at rest and the full-colour one (ImageList_ToolbarHot) under the pointer.
QIcon ToolbarIcon(int Index);
// One of our pictures kept at 1x and 2x (Name.png and Name@2x.png).
QIcon TwoScalePicture(const QString& Name);
