// A fixture for tests of the settings calls: a user and a machine-wide store in a folder of the test's
// own, with a CProfileApp over them installed as the current one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/profile.h"
#include "tests/support/temp_folder.h"

namespace kvtest {

class ProfileAppFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::make_unique<TempFolder>("profile");
        user_ = *folder_ / "user/";
        machine_ = *folder_ / "machine/";
        std::filesystem::create_directories(user_);
        std::filesystem::create_directories(machine_);
        app_ = std::make_unique<CProfileApp>(user_, machine_);
        CProfileApp::SetCurrent(app_.get());
    }
    void TearDown() override {
        // The current application must not outlive the object, nor the object its folder.
        CProfileApp::SetCurrent(nullptr);
        app_.reset();
        folder_.reset();
    }

    std::unique_ptr<TempFolder> folder_;
    std::string user_, machine_;  // each ending in '/'
    std::unique_ptr<CProfileApp> app_;
};

}  // namespace kvtest
