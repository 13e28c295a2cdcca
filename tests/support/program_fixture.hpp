#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>

#include "devicedata/device_table.hpp"
#include "monitor/monitor_state.hpp"
#include "tests/support/recording_tray.hpp"

namespace tolvek::testing {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Everything the program keeps module-wide back to its start value, and a
// fresh fake desktop.
void reset_program_state();

// What the monitor thread keeps, for the tests that run the monitor's steps
// themselves; started over by reset_program_state.
MonitorState& monitor_state();

// Collects what is written to std::cerr while it lives.
class StderrCapture {
 public:
  StderrCapture() : old_(std::cerr.rdbuf(text_.rdbuf())) {}
  ~StderrCapture() { std::cerr.rdbuf(old_); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* old_;
};

// A 21-position record in the scanner's layout. Defaults make the example
// sensor: RSSI median -71, battery 4499 mV, 45.37 %, 22.45 degrees,
// 998.25 mbar.
struct Readings {
  std::vector<RecordValue> rssi{std::int64_t{-80}, std::int64_t{-70}, std::int64_t{-75},
                                std::int64_t{-60}, std::int64_t{-90}, std::int64_t{-72},
                                std::int64_t{-71}, std::int64_t{-65}, std::int64_t{-68}};
  RecordValue batt = std::int64_t{4499};
  RecordValue humi = std::int64_t{4537};
  RecordValue temp = std::int64_t{2245};
  RecordValue press = std::int64_t{9982500};
  RecordValue co2 = std::int64_t{1500};
};
DeviceRecord sensor_record(const Readings& readings);
DeviceRecord sensor_record(RecordValue co2);

DeviceTable make_table(std::initializer_list<std::pair<std::string, DeviceRecord>> entries);

// Writes `table` to the file as the scanner would.
void write_data_file(const std::filesystem::path& path, const DeviceTable& table);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);

// A test with a temporary home folder holding the program's two files, and
// the program's values reset before and after.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  FakePlatform& fake() { return FakePlatform::get(); }

  TempDir home_;
};

}  // namespace tolvek::testing
