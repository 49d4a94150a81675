// A drop-down list whose entries carry an image and an indent level, like a
// places box: the Explorer pane's drive box and the add-files folder box.
// The extra data of each entry lives in ItemsEx, kept in step with the
// strings however they change.
#pragma once

#include "Exe/UserInterface/ImageList.h"

#include <QComboBox>

#include <cstdint>
#include <memory>
#include <vector>

class QStyleOptionViewItem;

struct TComboItemEx {
  int32_t Indent = 0;
  int32_t ImageIndex = -1;
  int32_t SelectedImageIndex = -1;
  int32_t OverlayIndex = -1;
};

class TWideComboBoxEx : public QComboBox {
  Q_OBJECT
 public:
  static constexpr int kDefaultItemHeight = 16;
  static constexpr int kDropDownCount = 14;

  explicit TWideComboBoxEx(QWidget* parent = nullptr);

  // The image list (not owned); once the caller's list is gone no images are
  // drawn. Setting it also sets the row height to the images' height.
  void SetImages(const std::shared_ptr<const TImageSource>& Images);
  std::shared_ptr<const TImageSource> Images() const { return images_.lock(); }

  // Appends an entry; the selected image is the normal one (SelectedImage is
  // not used).
  void AddItem(const QString& Caption, int32_t ImageIndex, int32_t SelectedImage,
               int32_t OverlayIndex, int32_t Indent);

  // The chosen entry's text becomes a field the user can type into (its
  // image stays in front of the text); nothing typed is added as an entry.
  void AcceptTypedText();

  const std::vector<TComboItemEx>& ItemsEx() const { return itemsEx_; }
  TComboItemEx& ItemEx(int Index) { return itemsEx_.at(size_t(Index)); }

  int IndentWidth() const { return indentWidth_; }
  int ItemHeight() const { return itemHeight_; }

  // The entry's text extent, plus the image width with images, plus the
  // indent and 6 pixels unless NoIndent; 0 x 0 for -1.
  QSize ItemSize(int Index, bool NoIndent) const;
  // The width the open list takes: the widest indented entry + 8, plus a
  // scroll bar when there are more entries than the drop-down count.
  int DropDownWidth() const;

  // Draws one entry into Rect: the list rows indented, the selection field
  // (EditField) without indent.
  void DrawEntry(QPainter& painter, const QRect& Rect, int Index, bool Selected, bool Focused,
                 bool EditField) const;
  bool DrawingEditField() const { return drawingEditField_; }

  void showPopup() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void DrawSelectedIcon(QPainter& painter) const;
  void RowsInserted(int first, int last);
  void RowsAboutToBeRemoved(int first, int last);

  std::weak_ptr<const TImageSource> images_;
  std::vector<TComboItemEx> itemsEx_;
  int indentWidth_ = 10;
  int itemHeight_ = kDefaultItemHeight;
  mutable bool drawingEditField_ = false;
};
