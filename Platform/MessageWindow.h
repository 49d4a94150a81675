// Hidden message windows between processes of one user. A window is a Unix
// socket in the user's runtime folder, watched from the event loop; its
// "handle" is a decimal id that other processes are given (in clipboard data
// or job scripts) to send it a block of data and wait for the answer, as a
// copy-data message does. Plain sockets: the toolkit's network library (and
// the libraries it brings) stays out of the program.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>

class QSocketNotifier;

namespace Platform {

class TMessageWindow : public QObject {
  Q_OBJECT
 public:
  explicit TMessageWindow(QObject* parent = nullptr);
  ~TMessageWindow() override;

  // The decimal id others address the window by; 0 when no socket could be
  // made (the window then receives nothing).
  intptr_t Handle() const { return handle_; }

  // A copy-data message: the sender's number and its data. Runs on the
  // window's thread from the event loop after the answer (0) went back.
  std::function<void(uint32_t Data, const QByteArray& Bytes)> OnCopyData;

 private:
  // A connection being read: the bytes so far and what watches it.
  struct TConnection {
    QSocketNotifier* notifier = nullptr;
    QByteArray received;
  };

  void Accept();
  void ReadFrom(int socket);
  void Drop(int socket);

  int listener_ = -1;
  QSocketNotifier* accepting_ = nullptr;
  QByteArray socketPath_;
  std::map<int, TConnection> connections_;
  intptr_t handle_ = 0;
};

// The socket path of the window with that handle.
QString MessageWindowPath(intptr_t Handle);

// Sends a copy-data message to the window with that handle and waits for its
// answer; false when there is no such window, it belongs to another user, or
// no answer came within the time. Blocks the calling thread: a window of the
// same thread cannot answer.
bool SendCopyData(intptr_t Handle, uint32_t Data, const QByteArray& Bytes, int TimeoutMs = 500);

}  // namespace Platform
