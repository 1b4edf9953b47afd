// A world of its own for each test of the application object: a temporary home, settings folders, a
// machine-wide folder, a runtime folder and a program folder holding the modem database; and the
// application object on stand-ins.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/registry.h"
#include "tests/app/core/stand_ins.h"

class AppTestEnv : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kv_app_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char* d : {"/home", "/config", "/machine", "/run", "/prog", "/common", "/sounds"})
            std::filesystem::create_directories(root_ + d);
        ::setenv("HOME", (root_ + "/home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
        ::setenv("KOVLIN_MACHINE_DIR", (root_ + "/machine").c_str(), 1);
        std::ofstream(root_ + "/prog/MODEMDAT.INI") << "[Name]\r\n0=\r\n";
        // The window set's globals start as at program start.
        g_nLayoutState = -1;
        g_nLayoutSlot = 0;
        g_RestorePlacement = {};
        g_nShowTerm = g_nShowTermLoaded = 1;
    }
    void TearDown() override {
        app_.reset();
        ui_.reset();
        std::filesystem::remove_all(root_);
    }

    CKvlApp::Options Options() const {
        CKvlApp::Options o;
        o.userSettingsFolder = root_ + "/config/kovlin/";
        o.machineSettingsFolder = root_ + "/machine/";
        o.programFolder = root_ + "/prog/";
        o.commonDocumentsFolder = root_ + "/common/";
        o.soundFolder = root_ + "/sounds/";
        o.clock = [] { return int64_t{1700000000}; };
        o.handOverWaitMs = 500;
        return o;
    }

    // A fresh application object on fresh stand-ins (the settings on disk stay).
    CKvlApp& MakeApp(CKvlApp::Options o) {
        app_.reset();
        ui_ = std::make_unique<StandInUi>();
        modules_ = std::make_unique<RecordingModules>(ui_->journal);
        app_ = std::make_unique<CKvlApp>(*ui_, *modules_, std::move(o));
        return *app_;
    }
    CKvlApp& MakeApp() { return MakeApp(Options()); }

    // A value the user's settings file holds, as another program would have written it.
    void WriteUser(const std::string& section, const std::string& name, const platform::RegValue& v) {
        WriteHive(root_ + "/config/kovlin/", section, name, v);
    }
    void WriteMachine(const std::string& section, const std::string& name, const platform::RegValue& v) {
        WriteHive(root_ + "/machine/", section, name, v);
    }
    // The value as it is on disk now.
    std::optional<platform::RegValue> OnDisk(const std::string& section, const std::string& name) {
        platform::RegistryHive hive(root_ + "/config/kovlin/", platform::HiveAccess::ReadOnly);
        hive.Load();
        return hive.OpenKey("Software\\Brasko\\Kovlin\\" + section).QueryValue(name);
    }

    std::string root_;
    std::unique_ptr<StandInUi> ui_;
    std::unique_ptr<RecordingModules> modules_;
    std::unique_ptr<CKvlApp> app_;

  private:
    static void WriteHive(const std::string& folder, const std::string& section, const std::string& name,
                          const platform::RegValue& v) {
        platform::RegistryHive hive(folder, platform::HiveAccess::ReadWrite, 0644);
        ASSERT_TRUE(hive.Load());
        platform::RegKey key = hive.CreateKey("Software\\Brasko\\Kovlin\\" + section);
        ASSERT_TRUE(key.SetValue(name, v));
        ASSERT_TRUE(key.Close());
    }
};

inline platform::RegValue Dword(uint32_t v) {
    return platform::RegValue::Dword(v);
}
inline platform::RegValue Text(std::string_view s) {
    return platform::RegValue::String(s);
}
