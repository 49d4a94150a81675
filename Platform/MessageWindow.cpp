#include "Platform/MessageWindow.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

#include <atomic>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// Header of a message: its number and the length of its data (both 32-bit,
// little-endian); the answer is one 32-bit number.
constexpr qsizetype kHeaderSize = 8;
constexpr qsizetype kAnswerSize = 4;
// Longer data is no message of ours.
constexpr quint32 kMaxDataSize = 1 << 20;

// $XDG_RUNTIME_DIR, or a private folder of the user in the temporary folder.
QString RuntimeFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime;
  const QString folder = QDir::tempPath() + QStringLiteral("/mofra-%1").arg(getuid());
  const QByteArray path = QFile::encodeName(folder);
  mkdir(path.constData(), 0700);
  struct stat info {};
  // Only a folder of our own that no one else may enter is used.
  if (lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
      (info.st_mode & 077) == 0)
    return folder;
  return QString();
}

// The peer of a connected socket runs as this user.
bool SameUser(const QLocalSocket& socket) {
  struct ucred peer {};
  socklen_t size = sizeof(peer);
  return getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         peer.uid == getuid();
}

intptr_t NextHandle() {
  static std::atomic<int> counter{0};
  return intptr_t(getpid()) * 4096 + (++counter % 4096);
}

QByteArray Number(quint32 value) {
  QByteArray bytes(4, '\0');
  qToLittleEndian(value, bytes.data());
  return bytes;
}

}  // namespace

QString MessageWindowPath(intptr_t Handle) {
  const QString folder = RuntimeFolder();
  return folder.isEmpty() ? QString() : folder + QStringLiteral("/mofra-%1").arg(Handle);
}

TMessageWindow::TMessageWindow(QObject* parent) : QObject(parent) {
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  const intptr_t handle = NextHandle();
  const QString path = MessageWindowPath(handle);
  if (path.isEmpty()) return;
  QLocalServer::removeServer(path);  // a socket left by a crashed process of ours
  if (!server_->listen(path)) return;
  handle_ = handle;
  connect(server_, &QLocalServer::newConnection, this, &TMessageWindow::Accept);
}

TMessageWindow::~TMessageWindow() { server_->close(); }

void TMessageWindow::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!SameUser(*socket)) {
      socket->abort();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
    ReadFrom(socket);
  }
}

void TMessageWindow::ReadFrom(QLocalSocket* socket) {
  if (socket->bytesAvailable() < kHeaderSize) return;
  const QByteArray header = socket->peek(kHeaderSize);
  const quint32 data = qFromLittleEndian<quint32>(header.constData());
  const quint32 size = qFromLittleEndian<quint32>(header.constData() + 4);
  if (size > kMaxDataSize) {
    socket->abort();
    return;
  }
  if (socket->bytesAvailable() < kHeaderSize + qsizetype(size)) return;
  socket->skip(kHeaderSize);
  const QByteArray bytes = socket->read(size);
  socket->write(Number(0));
  socket->flush();
  socket->disconnectFromServer();
  if (OnCopyData) OnCopyData(data, bytes);
}

bool SendCopyData(intptr_t Handle, uint32_t Data, const QByteArray& Bytes, int TimeoutMs) {
  const QString path = MessageWindowPath(Handle);
  if (Handle <= 0 || path.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(TimeoutMs) || !SameUser(socket)) return false;
  socket.write(Number(Data) + Number(quint32(Bytes.size())) + Bytes);
  if (!socket.waitForBytesWritten(TimeoutMs)) return false;
  while (socket.bytesAvailable() < kAnswerSize)
    if (!socket.waitForReadyRead(TimeoutMs)) return false;
  return true;
}

}  // namespace Platform
