#include "Platform/MessageWindow.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QtEndian>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace Platform {

namespace {

// Header of a message: its number and the length of its data (both 32-bit,
// little-endian); the answer is one 32-bit number.
constexpr qsizetype kHeaderSize = 8;
constexpr qsizetype kAnswerSize = 4;
// Longer data is no message of ours.
constexpr quint32 kMaxDataSize = 1 << 20;
constexpr int kBacklog = 16;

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
bool SameUser(int socket) {
  struct ucred peer {};
  socklen_t size = sizeof(peer);
  return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

// The socket address of a path; false when the path does not fit.
bool AddressOf(const QByteArray& path, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
  return true;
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

// Sends all of the bytes; false on an error or when the time ran out.
bool SendAll(int socket, const QByteArray& bytes) {
  for (qsizetype done = 0; done < bytes.size();) {
    const ssize_t sent = send(socket, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    done += sent;
  }
  return true;
}

// Receives exactly length bytes; false on an error, the end, or when the time ran out.
bool ReceiveAll(int socket, char* buffer, size_t length) {
  for (size_t done = 0; done < length;) {
    const ssize_t got = recv(socket, buffer + done, length - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += size_t(got);
  }
  return true;
}

}  // namespace

QString MessageWindowPath(intptr_t Handle) {
  const QString folder = RuntimeFolder();
  return folder.isEmpty() ? QString() : folder + QStringLiteral("/mofra-%1").arg(Handle);
}

TMessageWindow::TMessageWindow(QObject* parent) : QObject(parent) {
  const intptr_t handle = NextHandle();
  const QByteArray path = QFile::encodeName(MessageWindowPath(handle));
  sockaddr_un address;
  if (!AddressOf(path, address)) return;
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener < 0) return;
  unlink(address.sun_path);  // a socket left by a crashed process of ours
  if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      chmod(address.sun_path, 0600) != 0 || listen(listener, kBacklog) != 0) {
    close(listener);
    unlink(address.sun_path);
    return;
  }
  listener_ = listener;
  socketPath_ = path;
  handle_ = handle;
  accepting_ = new QSocketNotifier(listener_, QSocketNotifier::Read, this);
  connect(accepting_, &QSocketNotifier::activated, this, &TMessageWindow::Accept);
}

TMessageWindow::~TMessageWindow() {
  while (!connections_.empty()) Drop(connections_.begin()->first);
  if (listener_ < 0) return;
  delete accepting_;
  close(listener_);
  unlink(socketPath_.constData());
}

void TMessageWindow::Accept() {
  for (;;) {
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (connection < 0) return;
    if (!SameUser(connection)) {
      close(connection);
      continue;
    }
    TConnection& entry = connections_[connection];
    entry.notifier = new QSocketNotifier(connection, QSocketNotifier::Read, this);
    connect(entry.notifier, &QSocketNotifier::activated, this, [this, connection] { ReadFrom(connection); });
    ReadFrom(connection);
  }
}

void TMessageWindow::ReadFrom(int socket) {
  const auto found = connections_.find(socket);
  if (found == connections_.end()) return;
  QByteArray& received = found->second.received;
  char buffer[65536];
  for (;;) {
    const ssize_t got = recv(socket, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (got <= 0) {  // the sender went away (or an error) before the message was whole
      Drop(socket);
      return;
    }
    received.append(buffer, got);
  }
  if (received.size() < kHeaderSize) return;
  const quint32 data = qFromLittleEndian<quint32>(received.constData());
  const quint32 size = qFromLittleEndian<quint32>(received.constData() + 4);
  if (size > kMaxDataSize) {
    Drop(socket);
    return;
  }
  if (received.size() < kHeaderSize + qsizetype(size)) return;
  const QByteArray bytes = received.mid(kHeaderSize, size);
  SendAll(socket, Number(0));
  Drop(socket);
  if (OnCopyData) OnCopyData(data, bytes);
}

void TMessageWindow::Drop(int socket) {
  const auto found = connections_.find(socket);
  if (found == connections_.end()) return;
  delete found->second.notifier;
  connections_.erase(found);
  close(socket);
}

bool SendCopyData(intptr_t Handle, uint32_t Data, const QByteArray& Bytes, int TimeoutMs) {
  sockaddr_un address;
  if (Handle <= 0 || !AddressOf(QFile::encodeName(MessageWindowPath(Handle)), address)) return false;
  const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connection < 0) return false;
  // Every step, connecting too, waits at most the time given.
  const timeval limit{TimeoutMs / 1000, (TimeoutMs % 1000) * 1000};
  setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char answer[kAnswerSize];
  const bool answered = connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                        SameUser(connection) &&
                        SendAll(connection, Number(Data) + Number(quint32(Bytes.size())) + Bytes) &&
                        ReceiveAll(connection, answer, sizeof answer);
  close(connection);
  return answered;
}

}  // namespace Platform
