// Message windows between processes: a message sent over the real local
// socket arrives whole with its number, the sender gets its answer, and
// nothing reaches a window that is gone.
#include "Platform/MessageWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <future>

namespace {

QCoreApplication& Application() {
  static int argc = 1;
  static char name[] = "platform_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  return *QCoreApplication::instance();
}

// Runs the event loop until the future is ready (the send runs on a thread
// of its own, since a window cannot answer the thread that waits for it).
template <typename T>
T Await(std::future<T>& future) {
  QElapsedTimer clock;
  clock.start();
  while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready && clock.elapsed() < 5000)
    QCoreApplication::processEvents();
  return future.get();
}

TEST(MessageWindow, CopyDataArrivesWholeAndIsAnswered) {
  Application();
  Platform::TMessageWindow window;
  ASSERT_GT(window.Handle(), 0);
  EXPECT_TRUE(QFileInfo(Platform::MessageWindowPath(window.Handle())).exists());
  QList<QPair<uint32_t, QByteArray>> received;
  window.OnCopyData = [&](uint32_t data, const QByteArray& bytes) { received.append({data, bytes}); };
  const QByteArray payload = QByteArray("/folder/\0", 9) + QByteArray(70000, 'x');
  std::future<bool> sent = std::async(std::launch::async, [&] {
    return Platform::SendCopyData(window.Handle(), 7, payload, 3000);
  });
  EXPECT_TRUE(Await(sent));
  for (int n = 0; n < 100 && received.isEmpty(); ++n) QCoreApplication::processEvents();
  ASSERT_EQ(received.size(), 1);
  EXPECT_EQ(received[0].first, 7u);
  EXPECT_EQ(received[0].second, payload);
}

TEST(MessageWindow, EachWindowHasItsOwnHandleAndAGoneWindowReceivesNothing) {
  Application();
  intptr_t gone = 0;
  {
    Platform::TMessageWindow first;
    Platform::TMessageWindow second;
    EXPECT_NE(first.Handle(), second.Handle());
    gone = first.Handle();
  }
  EXPECT_FALSE(QFileInfo::exists(Platform::MessageWindowPath(gone)));
  EXPECT_FALSE(Platform::SendCopyData(gone, 0, QByteArray("x"), 200));
  EXPECT_FALSE(Platform::SendCopyData(0, 0, QByteArray("x"), 200));
}

}  // namespace
