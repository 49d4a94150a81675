// An exception thrown by any event handler stops at the application object
// and is shown with its text; the program goes on.
#include "Exe/Startup.h"
#include "TestKit/UiTestKit.h"

#include <QEvent>

#include <stdexcept>

namespace {

class ThrowingObject : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("압축 파일을 읽을 수 없습니다.");
    return QObject::event(e);
  }
};

TEST(ApplicationEvents, ExceptionTextIsShownAndDispatchGoesOn) {
  if (QCoreApplication::instance())
    GTEST_SKIP() << "needs a process of its own (ctest runs each test alone)";
  static int argc = 1;
  static char name[] = "program-tests";
  static char* argv[] = {name, nullptr};
  TMofraApplication app(argc, argv);
  UiTestKit::RecordingNotifier notifier;
  ThrowingObject target;
  QEvent event(QEvent::User);
  EXPECT_FALSE(QCoreApplication::sendEvent(&target, &event));
  EXPECT_EQ(notifier.Informations, QStringList{QStringLiteral("압축 파일을 읽을 수 없습니다.")});
  QEvent other(QEvent::None);
  EXPECT_NO_THROW(QCoreApplication::sendEvent(&target, &other));
}

}  // namespace
