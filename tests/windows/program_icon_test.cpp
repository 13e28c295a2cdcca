// The icon Explorer, the Start menu and the installed-apps list show for
// Tolvek_tray.exe: its first icon group, read out of the built program.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "test_support.hpp"

namespace tolvek::testing {
namespace {

// The icon group resource: a header and one 14-byte entry per image, which
// names the image's own RT_ICON resource.
#pragma pack(push, 2)
struct GroupHeader {
  std::uint16_t reserved;
  std::uint16_t type;
  std::uint16_t count;
};
// Packed to two bytes, the fields take 4 + 2 + 2 + 4 + 2 = 14 bytes. Default alignment would pad
// the struct to 16, and every entry after the first would be read from the wrong offset.
struct GroupEntry {
  std::uint8_t width;  // 0 stands for 256
  std::uint8_t height;
  std::uint8_t colours;
  std::uint8_t reserved;
  std::uint16_t planes;
  std::uint16_t bit_count;
  std::uint32_t bytes;
  std::uint16_t id;
};
#pragma pack(pop)

struct ModuleDeleter {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};

// Returning FALSE ends the enumeration at the first group, which makes EnumResourceNamesW report
// failure too; the test therefore looks at the stored name and not at the call's result.
BOOL CALLBACK take_first(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
  *reinterpret_cast<LPCWSTR*>(found) = name;  // an id (the build uses ids only)
  return FALSE;
}

TEST(ProgramIcon, FirstIconGroupHoldsEverySizeAsAnIconTheSystemCanMake) {
  // Opened as data, the program's resources can be read without running any of its code. The
  // module must stay loaded to the end of the test, because the pointers from LockResource point
  // into it.
  const std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleDeleter> program(
      LoadLibraryExW((program_folder() / L"Tolvek_tray.exe").c_str(), nullptr,
                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  ASSERT_TRUE(program) << "cannot open Tolvek_tray.exe: " << GetLastError();

  LPCWSTR group_name = nullptr;
  EnumResourceNamesW(program.get(), RT_GROUP_ICON, take_first,
                     reinterpret_cast<LONG_PTR>(&group_name));
  ASSERT_NE(group_name, nullptr) << "Tolvek_tray.exe has no icon group";
  // An id is a plain number in the pointer and remains usable after the callback; a string name
  // need not outlive it.
  ASSERT_TRUE(IS_INTRESOURCE(group_name));

  const HRSRC group_info = FindResourceW(program.get(), group_name, RT_GROUP_ICON);
  ASSERT_NE(group_info, nullptr);
  const auto* group =
      static_cast<const std::uint8_t*>(LockResource(LoadResource(program.get(), group_info)));
  const DWORD group_size = SizeofResource(program.get(), group_info);
  ASSERT_NE(group, nullptr);
  ASSERT_GE(group_size, sizeof(GroupHeader));
  GroupHeader header;
  std::memcpy(&header, group, sizeof header);
  EXPECT_EQ(header.type, 1u);  // icons, not cursors
  // Keeps the loop's reads inside the resource: a group of 8 images needs at least 6 + 8 * 14 =
  // 118 bytes.
  ASSERT_GE(group_size, sizeof header + header.count * sizeof(GroupEntry));

  std::set<int> sizes;
  for (std::uint16_t i = 0; i < header.count; ++i) {
    GroupEntry entry;
    std::memcpy(&entry, group + sizeof header + i * sizeof entry, sizeof entry);
    const int size = entry.width == 0 ? 256 : entry.width;
    SCOPED_TRACE("icon of " + std::to_string(size) + " px");
    // The raw bytes are compared, so a 256 px square passes as 0 and 0.
    EXPECT_EQ(entry.width, entry.height);
    EXPECT_EQ(entry.bit_count, 32u);  // alpha for smooth edges on any taskbar

    const HRSRC image_info = FindResourceW(program.get(), MAKEINTRESOURCEW(entry.id), RT_ICON);
    ASSERT_NE(image_info, nullptr) << "the group names an image the program lacks";
    const DWORD image_size = SizeofResource(program.get(), image_info);
    EXPECT_EQ(image_size, entry.bytes);
    auto* image = static_cast<BYTE*>(LockResource(LoadResource(program.get(), image_info)));
    ASSERT_NE(image, nullptr);
    // Asking for the image's own size avoids scaling. The icon is not a shared one, so it has to
    // be destroyed below.
    const HICON icon =
        CreateIconFromResourceEx(image, image_size, TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
    EXPECT_NE(icon, nullptr) << "the system can't make an icon of this image";
    if (icon != nullptr) {
      DestroyIcon(icon);
    }
    sizes.insert(size);
  }
  // Further sizes in the group are allowed; each one missing from this list is reported by itself.
  for (const int wanted : {16, 20, 24, 32, 40, 48, 64, 256}) {
    EXPECT_TRUE(sizes.count(wanted)) << "no " << wanted << " px image in the icon group";
  }
}

}  // namespace
}  // namespace tolvek::testing
