// A sensor's key as the data file gives it finds its [Sensor KEY] section,
// in whichever encoding a Windows editor saved the settings file.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "devicedata/device_table.hpp"
#include "devicedata/stream_codec.hpp"
#include "platform/text_encoding.hpp"
#include "settings/settings_file.hpp"
#include "test_support.hpp"

namespace tolvek::testing {
namespace {

namespace fs = std::filesystem;

// The key as the program has it after decoding the scanner's data file.
std::string key_from_data_file(const std::string& utf8_key) {
  DeviceTable table;
  table.set(utf8_key, DeviceRecord(21, std::int64_t{0}));
  const auto decoded = decode_device_table(encode_device_table(table));
  if (!decoded || decoded->size() != 1) return {};
  return std::string(decoded->entries()[0].first);
}

TEST(SettingsFileKeys, MeetTheDataFilesKeysWhateverTheEditorSaved) {
  const ScratchFolder scratch(L"keys");
  settingsPath = scratch.path() / L"Tolvek_settings.ini";
  const std::string kitchen =
      "K\xC3\xBC"
      "che \xC2\xB0 \xE6\xB8\xA9";  // "Küche ° 温"
  const std::string western =
      "K\xC3\xBC"
      "che \xC2\xB0";  // "Küche °", which western code pages hold
  struct Case {
    const char* editor;
    std::string key;
    std::optional<std::string> file;  // std::nullopt: the code page can't hold the key
  };
  const auto section = [](const std::string& key) {
    return "[Sensor " + key + "]\r\nname = Kitchen\r\n";
  };
  const auto in_code_page = platform::to_system_encoding(section(western));
  const Case cases[] = {
      {"UTF-8 without a byte order mark", kitchen, section(kitchen)},
      {"UTF-8 with a byte order mark", kitchen, "\xEF\xBB\xBF" + section(kitchen)},
      {"the system's code page", western,
       in_code_page && *in_code_page != section(western) ? in_code_page : std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editor);
    if (!c.file) {
      std::cout << "note: code page " << GetACP() << " leaves out: " << c.editor << "\n";
      continue;
    }
    std::ofstream(settingsPath, std::ios::binary | std::ios::trunc) << *c.file;
    EXPECT_TRUE(read_settings_file().empty());
    EXPECT_EQ(sensor_name(*settings.load(), key_from_data_file(c.key)), "Kitchen");
  }
}

}  // namespace
}  // namespace tolvek::testing
