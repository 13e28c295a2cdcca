#include "selection/favourite_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace tolvek {
namespace {

class FavouriteFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() /
           ("tolvek-favourite-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    path_ = dir_ / "Tolvek_config.ini";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  std::filesystem::path path_;
};

TEST_F(FavouriteFile, WrittenKeyReadsBack) {
  write_favourite(path_, "AA:BB:CC:DD:EE:FF");
  EXPECT_EQ(read_favourite(path_), "AA:BB:CC:DD:EE:FF");
}

TEST_F(FavouriteFile, MissingFileHoldsNoFavourite) {
  EXPECT_EQ(read_favourite(path_), std::nullopt);
}

}  // namespace
}  // namespace tolvek
