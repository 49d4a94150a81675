// Hidden message windows between processes of one user. A window is a local
// socket server in the user's runtime folder; its "handle" is a decimal id
// that other processes are given (in clipboard data or job scripts) to send
// it a block of data and wait for the answer, as a copy-data message does.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QLocalServer;
class QLocalSocket;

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
  void Accept();
  void ReadFrom(QLocalSocket* socket);

  QLocalServer* server_ = nullptr;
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
