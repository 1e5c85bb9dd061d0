// The platform's resource calls, on the resources a loaded module carries.
#include <windows.h>

#include <cstring>

#include "api.h"
#include "device.h"
#include "resources/resources.h"

namespace {

std::string Asked(LPCWSTR type, LPCWSTR name) {
  sim::ResName t, n;
  if (!sim::ResName::FromApi(type, &t)) t = sim::ResName::Text(u"(overlong)");
  if (!sim::ResName::FromApi(name, &n)) n = sim::ResName::Text(u"(overlong)");
  return sim::TypeText(t) + " " + n.Describe();
}

// The entry an HRSRC names in that module, or null with the error traced and set.
const sim::ResEntry* EntryOf(sim::Device& dev, HMODULE module, HRSRC resource, sim::ResourceImage* image) {
  DWORD error = 0;
  if (!sim::ModuleResources(dev, module, image, &error)) {
    sim::TraceLoadFailed(dev, module, "resource handle", error);
    sim::SetError(error);
    return nullptr;
  }
  const sim::ResEntry* e = resource ? image->ByHeader(resource) : nullptr;
  if (!e) {
    sim::TraceLoadFailed(dev, module, "resource handle", ERROR_INVALID_HANDLE);
    sim::SetError(ERROR_INVALID_HANDLE);
  }
  return e;
}

}  // namespace

extern "C" {

HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  sim::Device& dev = sim::ApiEnter("FindResourceW");
  sim::ResName type, name;
  DWORD error = 0;
  sim::ResourceImage image;
  const sim::ResEntry* e = nullptr;
  if (!sim::ResName::FromApi(lpType, &type)) {
    error = ERROR_RESOURCE_TYPE_NOT_FOUND;
  } else if (!sim::ResName::FromApi(lpName, &name)) {
    error = ERROR_RESOURCE_NAME_NOT_FOUND;
  } else if (sim::ModuleResources(dev, hModule, &image, &error)) {
    e = image.Find(type, name, &error);
  }
  if (!e) {
    sim::TraceLoadFailed(dev, hModule, Asked(lpType, lpName), error);
    sim::SetError(error);
    return NULL;
  }
  return reinterpret_cast<HRSRC>(const_cast<uint8_t*>(e->header));
}

HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo) {
  sim::Device& dev = sim::ApiEnter("LoadResource");
  sim::ResourceImage image;
  const sim::ResEntry* e = EntryOf(dev, hModule, hResInfo, &image);
  return e ? const_cast<uint8_t*>(e->data) : NULL;
}

LPVOID WINAPI LockResource(HGLOBAL hResData) {
  sim::ApiEnter("LockResource");
  // A loaded resource is its data, in place.
  return hResData;
}

DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  sim::Device& dev = sim::ApiEnter("SizeofResource");
  sim::ResourceImage image;
  const sim::ResEntry* e = EntryOf(dev, hModule, hResInfo, &image);
  return e ? e->size : 0;
}

int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  sim::Device& dev = sim::ApiEnter("LoadStringW");
  // The platform's own form without a buffer returns the pointer as the int result,
  // which a 64-bit host cannot; the cchBufferMax 0 form does the same job.
  if (!lpBuffer || cchBufferMax < 0) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  sim::ResourceImage image;
  std::u16string_view text;
  DWORD error = 0;
  if (!sim::ModuleResources(dev, hInstance, &image, &error) || !image.String(uID, &text, &error)) {
    sim::TraceLoadFailed(dev, hInstance, "string " + std::to_string(uID), error);
    sim::SetError(error);
    if (cchBufferMax > 0) lpBuffer[0] = 0;
    return 0;
  }
  // An empty slot is what an empty or absent string of a present block compiles to.
  if (text.empty()) sim::SetError(ERROR_RESOURCE_NAME_NOT_FOUND);
  if (cchBufferMax == 0) {
    if (text.empty()) return 0;
    const WCHAR* in_place = text.data();
    std::memcpy(lpBuffer, &in_place, sizeof in_place);  // the caller's buffer holds a pointer
    return static_cast<int>(text.size());
  }
  size_t n = text.size() < static_cast<size_t>(cchBufferMax) ? text.size() : static_cast<size_t>(cchBufferMax) - 1;
  text.copy(lpBuffer, n);
  lpBuffer[n] = 0;
  return static_cast<int>(n);
}

HANDLE WINAPI LoadImageW(HINSTANCE hinst, LPCWSTR lpszName, UINT uType, int cxDesired, int cyDesired, UINT fuLoad) {
  sim::Device& dev = sim::ApiEnter("LoadImageW");
  DWORD error = 0;
  if (cxDesired < 0 || cyDesired < 0 || uType > IMAGE_CURSOR) {
    error = ERROR_INVALID_PARAMETER;
  } else if (uType != IMAGE_ICON || (fuLoad & LR_LOADFROMFILE)) {
    error = ERROR_NOT_SUPPORTED;  // bitmaps, cursors and files are not modelled (nor, for files, on CE)
  } else {
    HICON icon = sim::LoadIconResource(dev, hinst, lpszName, cxDesired, cyDesired, fuLoad, &error);  // traced
    if (!icon) sim::SetError(error);
    return icon;
  }
  const WORD type = uType == IMAGE_BITMAP ? 2 : uType == IMAGE_CURSOR ? 12 : uType == IMAGE_ICON ? 14 : 0;
  sim::TraceLoadFailed(dev, hinst, Asked(MAKEINTRESOURCEW(type), lpszName), error);
  sim::SetError(error);
  return NULL;
}

HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
  sim::Device& dev = sim::ApiEnter("LoadIconW");
  DWORD error = 0;
  HICON icon = sim::LoadIconResource(dev, hInstance, lpIconName, 0, 0, LR_DEFAULTSIZE | LR_SHARED, &error);
  if (!icon) sim::SetError(error);
  return icon;
}

BOOL WINAPI DestroyIcon(HICON hIcon) {
  sim::Device& dev = sim::ApiEnter("DestroyIcon");
  HANDLE h = reinterpret_cast<HANDLE>(hIcon);
  if (!dev.kernel().handles().GetAs<sim::IconObject>(h)) {
    sim::SetError(ERROR_INVALID_ICON_HANDLE);
    return FALSE;
  }
  dev.kernel().handles().Close(h);
  return TRUE;
}

HMENU WINAPI LoadMenuW(HINSTANCE hInstance, LPCWSTR lpMenuName) {
  sim::Device& dev = sim::ApiEnter("LoadMenuW");
  sim::MenuInfo info;
  DWORD error = 0;
  if (!sim::LoadMenuItems(dev, hInstance, lpMenuName, &info.items, &error)) {  // traced
    sim::SetError(error);
    return NULL;
  }
  info.module = hInstance;
  sim::ResName::FromApi(lpMenuName, &info.name);  // it named the menu just found
  return reinterpret_cast<HMENU>(dev.kernel().handles().Add(std::make_shared<sim::MenuObject>(std::move(info))));
}

BOOL WINAPI DestroyMenu(HMENU hMenu) {
  sim::Device& dev = sim::ApiEnter("DestroyMenu");
  HANDLE h = reinterpret_cast<HANDLE>(hMenu);
  if (!dev.kernel().handles().GetAs<sim::MenuObject>(h)) {
    sim::SetError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  dev.kernel().handles().Close(h);
  return TRUE;
}

}  // extern "C"
