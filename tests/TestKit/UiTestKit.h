// Helpers for the user-interface suites: one application object, a fresh
// config folder and default options per test, answering modal dialogs, a
// clock the test moves, and finding and pressing named controls.
#pragma once

#include "TestKit/TestKit.h"

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace UiTestKit {

// The process's QApplication, made on first use (offscreen under ctest).
QApplication& EnsureApplication();

// Base fixture: an application object, a fresh config folder and the built-in
// option defaults for every test; no main form is set.
class UiTest : public ::testing::Test {
 protected:
  UiTest();
  ~UiTest() override;
  const std::string& ConfigDir() const { return config_.path(); }

 private:
  TestKit::ConfigDirGuard config_;
};

// Answers the next modal dialog that becomes active while this object lives:
// Answer runs once on it from the event loop. A dialog that Answer leaves
// open is rejected after a grace time, so a wrong answer fails the test
// instead of hanging it.
class ModalAnswerer {
 public:
  explicit ModalAnswerer(std::function<void(QWidget*)> Answer);
  ~ModalAnswerer();
  ModalAnswerer(const ModalAnswerer&) = delete;
  ModalAnswerer& operator=(const ModalAnswerer&) = delete;

  bool Answered() const { return answered_; }
  // True when the dialog had to be closed because Answer left it open.
  bool ForcedClose() const { return forced_; }
  QString SeenTitle() const { return title_; }

 private:
  void Poll();
  std::function<void(QWidget*)> answer_;
  QTimer timer_;
  QPointer<QWidget> answeredWidget_;
  int pollsSinceAnswer_ = 0;
  bool answered_ = false;
  bool forced_ = false;
  QString title_;
};

// The child of root with that object name and type; fails the test (and
// returns nullptr) when there is none.
template <typename T>
T* Child(QWidget* root, const QString& name) {
  T* child = root->findChild<T*>(name);
  EXPECT_NE(child, nullptr) << "no control named " << name.toStdString();
  return child;
}

// Clicks the push button with that object name.
void Click(QWidget* root, const QString& name);

// The tick count under the test's control for the lifetime of the object.
class FakeClock {
 public:
  explicit FakeClock(uint32_t start = 100000);
  ~FakeClock();
  void Advance(uint32_t ms) { now_ += ms; }
  uint32_t Now() const { return now_; }

 private:
  uint32_t now_;
};

// The widget drawn as it would appear on screen.
QImage Render(QWidget* widget);

}  // namespace UiTestKit
