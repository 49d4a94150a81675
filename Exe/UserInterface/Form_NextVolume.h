// The question for a missing piece of a multi-volume archive, reached through
// the model's next-volume procedure.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;

class TNextVolume_Form : public QDialog {
  Q_OBJECT
 public:
  explicit TNextVolume_Form(QWidget* parent = nullptr);

  void Fill(const QString& ArchiveName, int32_t VolumeNumber, const QString& FileName);
  // Lets the user pick the piece in a file dialog that starts in the folder of
  // the edit's text; a chosen file's full path goes into the edit.
  void Browse();

  QLabel* Label_Msg;
  QLineEdit* Edit;
  QPushButton* Button1;
  QPushButton* Button_OK;
  QPushButton* Button_Candel;
};

// The message: the archive name and the volume number in the question text.
QString NextVolumeMessageText(const QString& ArchiveName, int32_t VolumeNumber);

// Shows the question modally: true with FileName set to the edit's text after
// OK; false with FileName unchanged otherwise.
bool ShowNextVolumeForm(const QString& ArchiveName, int32_t VolumeNumber, QString& FileName);
