#include "resources/resources.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "loader/loader.h"
#include "util/utf.h"

namespace sim {

namespace {

constexpr WORD kTypeIcon = 3;
constexpr WORD kTypeMenu = 4;
constexpr WORD kTypeGroupIcon = 14;

std::string ModuleText(Device& dev, HMODULE module) {
  if (auto info = dev.loader().Find(module)) return ToUtf8(info->ce_path);
  char buf[32];
  std::snprintf(buf, sizeof buf, "module 0x%08llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(module)));
  return buf;
}

int EntrySize(BYTE stored) { return stored == 0 ? 256 : stored; }

// The image of the group nearest the size asked; between equals, the deepest one the
// display can show, then the shallowest of those it cannot.
const GroupIconEntry* ChooseImage(const std::vector<GroupIconEntry>& entries, int cx, int cy) {
  const GroupIconEntry* best = nullptr;
  auto rank = [](const GroupIconEntry& e) { return e.bit_count <= kDisplayBits ? e.bit_count : -e.bit_count; };
  int best_distance = 0;
  for (const auto& e : entries) {
    int distance = std::abs(EntrySize(e.width) - cx) + std::abs(EntrySize(e.height) - cy);
    if (!best || distance < best_distance || (distance == best_distance && rank(e) > rank(*best))) {
      best = &e;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace

bool ModuleResources(Device& dev, HMODULE module, ResourceImage* image, DWORD* error) {
  auto info = dev.loader().Find(module);
  if (!info) {
    *error = module ? ERROR_INVALID_HANDLE : ERROR_RESOURCE_DATA_NOT_FOUND;
    return false;
  }
  if (info->data_only) {
    *error = ERROR_RESOURCE_DATA_NOT_FOUND;
    return false;
  }
  // Through the loader, which holds its lock around the host's symbol lookups.
  DWORD ignored = 0;
  auto* begin = static_cast<const uint8_t*>(dev.loader().Proc(module, kResourcesBeginSymbol, &ignored));
  auto* end = static_cast<const uint8_t*>(dev.loader().Proc(module, kResourcesEndSymbol, &ignored));
  if (!begin || !end || end < begin) {
    *error = ERROR_RESOURCE_DATA_NOT_FOUND;
    return false;
  }
  std::string why;
  if (!ResourceImage::Parse(begin, static_cast<size_t>(end - begin), image, &why)) {
    *error = ERROR_BAD_EXE_FORMAT;
    dev.trace().Add("resources", "image.malformed", "resources of " + ModuleText(dev, module) + " are malformed: " + why,
                    {{"module", ModuleText(dev, module)}, {"why", why}});
    return false;
  }
  return true;
}

void TraceLoadFailed(Device& dev, HMODULE module, const std::string& what, DWORD error) {
  const std::string where = ModuleText(dev, module);
  dev.trace().Add("resources", "load.failed",
                  "cannot load " + what + " of " + where + " (error " + std::to_string(error) + ")",
                  {{"module", where}, {"resource", what}, {"error", std::to_string(error), true}});
}

std::string TypeText(const ResName& type) {
  static const char* const kNames[] = {nullptr, "cursor",    "bitmap", "icon",     "menu",           "dialog",
                                       "string", "font directory", "font", "accelerator", "data", "message table",
                                       "cursor group", nullptr, "icon group", nullptr, "version"};
  if (type.is_ordinal && type.ordinal < std::size(kNames) && kNames[type.ordinal]) return kNames[type.ordinal];
  return "resource of type " + type.Describe();
}

// ---- icons

std::string IconObject::Describe() const {
  return "icon " + info_.group.Describe() + " (" + std::to_string(info_.image_width) + "x" +
         std::to_string(info_.image_height) + ", " + std::to_string(info_.bit_count) + " bits)";
}

namespace {

HICON LoadIconUntraced(Device& dev, HMODULE module, LPCWSTR name, int cx, int cy, UINT flags, DWORD* error) {
  ResName group_name;
  if (!ResName::FromApi(name, &group_name)) {
    *error = ERROR_RESOURCE_NAME_NOT_FOUND;
    return nullptr;
  }
  ResourceImage image;
  if (!ModuleResources(dev, module, &image, error)) return nullptr;
  const ResEntry* group = image.Find(ResName::Ordinal(kTypeGroupIcon), group_name, error);
  if (!group) return nullptr;
  std::vector<GroupIconEntry> entries;
  std::string why;
  if (!ParseGroupIcon(group->data, group->size, &entries, &why)) {
    *error = ERROR_INVALID_DATA;
    return nullptr;
  }
  if ((cx == 0 || cy == 0) && !(flags & LR_DEFAULTSIZE)) {
    // The image's own size: that of the group's first image.
    if (cx == 0) cx = EntrySize(entries.front().width);
    if (cy == 0) cy = EntrySize(entries.front().height);
  }
  if (cx == 0) cx = kDefaultIconSize;
  if (cy == 0) cy = kDefaultIconSize;
  const GroupIconEntry* chosen = ChooseImage(entries, cx, cy);
  const ResEntry* bits = image.Find(ResName::Ordinal(kTypeIcon), ResName::Ordinal(chosen->id), error);
  if (!bits) return nullptr;
  IconImage icon;
  if (!ParseIconImage(bits->data, bits->size, &icon, &why)) {
    *error = ERROR_INVALID_DATA;
    return nullptr;
  }
  IconInfo info;
  info.module = module;
  info.group = group_name;
  info.image_id = chosen->id;
  info.width = cx;
  info.height = cy;
  info.image_width = icon.width;
  info.image_height = icon.height;
  info.bit_count = (flags & LR_MONOCHROME) ? 1 : icon.bit_count;
  return reinterpret_cast<HICON>(dev.kernel().handles().Add(std::make_shared<IconObject>(std::move(info))));
}

bool LoadMenuUntraced(Device& dev, HMODULE module, LPCWSTR name, std::vector<MenuItemTemplate>* items, DWORD* error) {
  ResName menu_name;
  if (!ResName::FromApi(name, &menu_name)) {
    *error = ERROR_RESOURCE_NAME_NOT_FOUND;
    return false;
  }
  ResourceImage image;
  if (!ModuleResources(dev, module, &image, error)) return false;
  const ResEntry* e = image.Find(ResName::Ordinal(kTypeMenu), menu_name, error);
  if (!e) return false;
  std::string why;
  if (!ParseMenuTemplate(e->data, e->size, items, &why)) {
    *error = ERROR_INVALID_DATA;
    return false;
  }
  return true;
}

std::string Asked(const char* kind, LPCWSTR name) {
  ResName n;
  if (!ResName::FromApi(name, &n)) n = ResName::Text(u"(overlong)");
  return std::string(kind) + " " + n.Describe();
}

}  // namespace

HICON LoadIconResource(Device& dev, HMODULE module, LPCWSTR name, int cx, int cy, UINT flags, DWORD* error) {
  HICON icon = LoadIconUntraced(dev, module, name, cx, cy, flags, error);
  if (!icon) TraceLoadFailed(dev, module, Asked("icon group", name), *error);
  return icon;
}

std::optional<IconInfo> IconOf(Device& dev, HICON icon) {
  auto object = dev.kernel().handles().GetAs<IconObject>(reinterpret_cast<HANDLE>(icon));
  if (!object) return std::nullopt;
  return object->info();
}

// ---- menus

std::string MenuObject::Describe() const {
  return "menu " + info_.name.Describe() + " (" + std::to_string(info_.items.size()) + " items)";
}

bool LoadMenuItems(Device& dev, HMODULE module, LPCWSTR name, std::vector<MenuItemTemplate>* items, DWORD* error) {
  if (LoadMenuUntraced(dev, module, name, items, error)) return true;
  TraceLoadFailed(dev, module, Asked("menu", name), *error);
  return false;
}

std::optional<MenuInfo> MenuOf(Device& dev, HMENU menu) {
  auto object = dev.kernel().handles().GetAs<MenuObject>(reinterpret_cast<HANDLE>(menu));
  if (!object) return std::nullopt;
  return object->info();
}

}  // namespace sim
