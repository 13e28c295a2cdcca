#include "devicedata/data_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "devicedata/stream_codec.hpp"

namespace tolvek {
namespace {

class DataFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() /
           ("tolvek-data-" + std::to_string(random()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    path_ = dir_ / kDataFileName;
  }
  void TearDown() override {
    dict_devices.store(DeviceTable{});
    dataPath.clear();
    std::filesystem::remove_all(dir_);
  }

  void write(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string contents() {
    std::ifstream file(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }

  static DeviceTable one_device() {
    DeviceTable table;
    table.set("AA:BB:CC:DD:EE:FF", DeviceRecord(21, std::int64_t{7}));
    return table;
  }

  std::filesystem::path dir_;
  std::filesystem::path path_;
};

TEST_F(DataFile, ResetWritesTheEmptyTableOverAnyContent) {
  write(std::string(1000, 'x'));
  reset_data_file(path_);
  EXPECT_EQ(contents(), std::string("\x80\x04\x7D\x94\x2E", 5));
  auto table = read_data_file(path_);
  ASSERT_TRUE(table);
  EXPECT_TRUE(table->empty());
}

TEST_F(DataFile, ResetFailureNamesTheFile) {
  const auto path = dir_ / "no such folder" / kDataFileName;
  try {
    reset_data_file(path);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
  }
}

TEST_F(DataFile, ReadFailsOnMissingCutOffOrOversizeFile) {
  EXPECT_EQ(read_data_file(path_), std::nullopt);  // missing

  const std::string stream = encode_device_table(one_device());
  write(stream.substr(0, stream.size() - 1));
  EXPECT_EQ(read_data_file(path_), std::nullopt);

  // A valid stream followed by more than 16 MiB is not the scanner's file.
  write(stream + std::string(16 * 1024 * 1024, '\0'));
  EXPECT_EQ(read_data_file(path_), std::nullopt);

  write(stream + std::string(1000, '\0'));
  EXPECT_EQ(read_data_file(path_), one_device());

  EXPECT_EQ(read_data_file(dir_), std::nullopt);  // a folder
}

TEST_F(DataFile, ReloadReplacesTheTableOnlyOnSuccess) {
  dataPath = path_;
  write(encode_device_table(one_device()));
  ASSERT_TRUE(reload_devices());
  EXPECT_EQ(*dict_devices.load(), one_device());

  write("\x80\x04\x7D");  // half-written by the scanner
  EXPECT_FALSE(reload_devices());
  EXPECT_EQ(*dict_devices.load(), one_device());

  std::filesystem::remove(path_);
  EXPECT_FALSE(reload_devices());
  EXPECT_EQ(*dict_devices.load(), one_device());
}

TEST_F(DataFile, ReloadOfTheSameBytesKeepsTheTableAndAnyChangeIsRead) {
  dataPath = path_;
  write(encode_device_table(one_device()));
  ASSERT_TRUE(reload_devices());
  const auto kept = dict_devices.load();
  // New readings are counted only for bytes other than the last read's.
  const auto fresh = fresh_reloads();
  ASSERT_TRUE(reload_devices());
  EXPECT_EQ(dict_devices.load(), kept);  // not decoded again
  EXPECT_EQ(fresh_reloads(), fresh);

  // One reading changed: same length, other bytes.
  DeviceTable changed;
  changed.set("AA:BB:CC:DD:EE:FF", DeviceRecord(21, std::int64_t{8}));
  const std::string bytes = encode_device_table(changed);
  ASSERT_EQ(bytes.size(), encode_device_table(one_device()).size());
  write(bytes);
  ASSERT_TRUE(reload_devices());
  EXPECT_EQ(*dict_devices.load(), changed);
  EXPECT_EQ(fresh_reloads(), fresh + 1);

  // A table stored by anybody else is replaced even when the file stayed,
  // but those bytes bring no new readings.
  dict_devices.store(DeviceTable{});
  ASSERT_TRUE(reload_devices());
  EXPECT_EQ(*dict_devices.load(), changed);
  EXPECT_EQ(fresh_reloads(), fresh + 1);

  // A failed read in between, then the same bytes again: the table in
  // memory is still the one those bytes gave, so it is kept, not decoded.
  const auto before_failure = dict_devices.load();
  write(bytes.substr(0, bytes.size() - 1));
  EXPECT_FALSE(reload_devices());
  write(bytes);
  ASSERT_TRUE(reload_devices());
  EXPECT_EQ(dict_devices.load(), before_failure);
  EXPECT_EQ(fresh_reloads(), fresh + 1);
}

}  // namespace
}  // namespace tolvek
