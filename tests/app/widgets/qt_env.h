/*
 * Creates a QApplication before the first test and deletes it after the last. Including the header
 * is enough, because the inline variable registers the environment once for the program during
 * static initialisation.
 */
#pragma once
// One QApplication for the whole test program (offscreen platform).
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

class QtAppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!QApplication::instance()) {
      // The final 0 keeps a platform already chosen in the environment.
      setenv("QT_QPA_PLATFORM", "offscreen", 0);
      // Static because QApplication holds on to argc and argv for its whole life.
      static int argc = 1;
      static char name[] = "widgets_test";
      static char* argv[] = {name, nullptr};
      app_ = new QApplication(argc, argv);
    }
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QApplication* app_ = nullptr;
};

inline ::testing::Environment* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);
