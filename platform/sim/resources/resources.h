// Resources of loaded modules: strings, dialog templates, menus and icons, served to
// FindResourceW, LoadResource, LoadStringW, LoadImageW, LoadIconW and LoadMenuW.
//
// Models: a module carries its compiled resources (the standard .res image) between two
// symbols of its own, TalvorinResources and TalvorinResourcesEnd (resources/CMakeLists.txt
// builds them in); it is read in place, so a resource's data stays valid as long as the
// module stays loaded, as on the platform. Icons and menus loaded from it are objects of
// the device's handle table, which the screen and the shell read back.
// Leaves out: resources of a module mapped as data only and of the process image (a NULL
// module): neither has any here; languages (the first entry of a type and name serves);
// bitmaps and cursors; shared icons (each load makes a new icon, as if LR_SHARED were
// not given); stretching, which only the drawn size records.
//
// Loading is no observable effect: nothing is traced unless a load fails.
//
// How to use it (areas that need a module's resources, and drivers):
//  1) ModuleResources() gives the module's image (ResourceImage) for any lookup.
//  2) IconOf(hIcon) tells which icon a bubble or a window carries.
//  3) LoadMenuItems() lists a menu resource's items (id and text) for a soft-key bar.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "device.h"
#include "resources/res_formats.h"
#include "resources/res_image.h"

namespace sim {

constexpr char kResourcesBeginSymbol[] = "TalvorinResources";
constexpr char kResourcesEndSymbol[] = "TalvorinResourcesEnd";

// The module's resource image, parsed in place. False with the platform's error:
// ERROR_INVALID_HANDLE (not a loaded module), ERROR_RESOURCE_DATA_NOT_FOUND (it has no
// resources), ERROR_BAD_EXE_FORMAT (they are malformed).
bool ModuleResources(Device& dev, HMODULE module, ResourceImage* image, DWORD* error);

// Records a failed load: what was asked ("string 1234", "dialog #101") and the error.
void TraceLoadFailed(Device& dev, HMODULE module, const std::string& what, DWORD error);
// "string", "dialog", "menu", "icon", ... or "type #n" / the type's name, for trace lines.
std::string TypeText(const ResName& type);

// ---- icons

struct IconInfo {
  HMODULE module = nullptr;
  ResName group;      // the RT_GROUP_ICON resource it came from
  WORD image_id = 0;  // the RT_ICON image chosen from the group
  int width = 0;      // as drawn
  int height = 0;
  int image_width = 0;  // of the chosen image
  int image_height = 0;
  int bit_count = 0;  // of the chosen image; 1 when loaded monochrome
};

class IconObject : public KObject {
 public:
  explicit IconObject(IconInfo info) : info_(std::move(info)) {}
  std::string Describe() const override;
  const IconInfo& info() const { return info_; }

 private:
  IconInfo info_;
};

// The drawn size of an icon asked without one (SM_CXICON), and the display's depth,
// which decides between images of one size.
constexpr int kDefaultIconSize = 32;
constexpr int kDisplayBits = 16;

// LoadImageW's icon path: group `name` of the module, drawn at cx x cy (0: with
// LR_DEFAULTSIZE the default size, else the image's own). Null with the error.
HICON LoadIconResource(Device& dev, HMODULE module, LPCWSTR name, int cx, int cy, UINT flags, DWORD* error);
std::optional<IconInfo> IconOf(Device& dev, HICON icon);

// ---- menus

struct MenuInfo {
  HMODULE module = nullptr;
  ResName name;
  std::vector<MenuItemTemplate> items;
};

class MenuObject : public KObject {
 public:
  explicit MenuObject(MenuInfo info) : info_(std::move(info)) {}
  std::string Describe() const override;
  const MenuInfo& info() const { return info_; }

 private:
  MenuInfo info_;
};

// The items of menu `name` (MAKEINTRESOURCEW(id) or a name) of a module. False with the
// platform's error (ERROR_RESOURCE_TYPE_NOT_FOUND, ERROR_RESOURCE_NAME_NOT_FOUND, ...).
bool LoadMenuItems(Device& dev, HMODULE module, LPCWSTR name, std::vector<MenuItemTemplate>* items, DWORD* error);
std::optional<MenuInfo> MenuOf(Device& dev, HMENU menu);

}  // namespace sim
