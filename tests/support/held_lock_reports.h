/*
 * SetUp routes held-lock reports into a list that a test reads with Reports and empties with
 * ClearReports; TearDown unhooks the handler.
 */
#pragma once
// A fixture that records the layer's held-lock reports instead of stopping.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/core/held_locks.h"
#include "platform/core/msgbox.h"

namespace testsupport {

class HeldLockReports : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler keeps this fixture's address, so TearDown must unhook it before the fixture
    // goes.
    plat::SetHeldLockHandler([this](const char* call) {
      std::lock_guard<std::mutex> lk(m_);
      reports_.emplace_back(call);
    });
    plat::SetMessageBoxPresenter(nullptr);
    plat::SetMessageBoxResponder(nullptr);
  }
  void TearDown() override {
    plat::SetHeldLockHandler(nullptr);
    plat::SetMessageBoxPresenter(nullptr);
    plat::ClearAskedMessageBoxes();
  }
  std::vector<std::string> Reports() {
    // Returns a copy, as a later report may change the list.
    std::lock_guard<std::mutex> lk(m_);
    return reports_;
  }
  void ClearReports() {
    std::lock_guard<std::mutex> lk(m_);
    reports_.clear();
  }

 private:
  std::mutex m_;
  std::vector<std::string> reports_;
};

}  // namespace testsupport
