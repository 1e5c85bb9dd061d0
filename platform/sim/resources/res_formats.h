// The binary forms inside resources: dialog templates (DLGTEMPLATE and the extended
// DLGTEMPLATEEX), menu templates, group icons and icon images.
//
// Models: every field the window manager reads when it builds a dialog, a menu or an
// icon; the alignment rules of each form; each parser takes a size bound and refuses
// what runs past it.
// Leaves out: the extended menu form (MENUEX), compressed (PNG) icon images beyond
// their directory entry, cursors and bitmaps.
//
// How to use it: hand the data of a resource (LockResource, or a ResEntry) with its size
// to the parser of its kind; a template handed over without a size (DialogBoxIndirect)
// is bounded by the caller's own limit.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "resources/res_image.h"

namespace sim {

// ---- dialog templates

struct DialogItemTemplate {
  DWORD style = 0;
  DWORD ex_style = 0;
  DWORD help_id = 0;  // extended form only
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;              // a WORD in the standard form
  ResName window_class;      // an atom (0x0080 Button ... 0x0085 ComboBox) or a class name
  ResName text;              // a string, or an ordinal (a resource id, for icon statics)
  std::vector<uint8_t> creation_data;

  // "Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox" for the atoms.
  std::u16string ClassName() const;
};

struct DialogTemplate {
  bool extended = false;
  DWORD style = 0;
  DWORD ex_style = 0;
  DWORD help_id = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  ResName menu;          // ordinal 0: none
  ResName window_class;  // ordinal 0: the dialog class
  std::u16string title;
  // Present with DS_SETFONT (or DS_SHELLFONT in the extended form).
  bool has_font = false;
  WORD point_size = 0;
  WORD weight = 0;  // extended form only
  BYTE italic = 0;
  BYTE charset = 0;
  std::u16string font;
  std::vector<DialogItemTemplate> items;
};

constexpr DWORD kDialogStyleSetFont = 0x40;  // DS_SETFONT
constexpr size_t kMaxDialogItems = 255;

bool ParseDialogTemplate(const void* data, size_t size, DialogTemplate* out, std::string* why);

// ---- menu templates

struct MenuItemTemplate {
  WORD flags = 0;  // MF_GRAYED 0x1, MF_CHECKED 0x8, MF_POPUP 0x10, MF_MENUBARBREAK 0x20, ...
  WORD id = 0;     // 0 for a popup or a separator
  std::u16string text;
  std::vector<MenuItemTemplate> popup;  // the items of a popup
};

constexpr WORD kMenuFlagPopup = 0x10;  // MF_POPUP
constexpr WORD kMenuFlagEnd = 0x80;    // MF_END: last item of its level
constexpr size_t kMaxMenuItems = 1024;
constexpr size_t kMaxMenuDepth = 8;

bool ParseMenuTemplate(const void* data, size_t size, std::vector<MenuItemTemplate>* items, std::string* why);

// ---- icons

struct GroupIconEntry {
  BYTE width = 0;        // 0 means 256
  BYTE height = 0;
  BYTE color_count = 0;  // 0 for 8 bits and more
  WORD planes = 0;
  WORD bit_count = 0;
  DWORD bytes = 0;
  WORD id = 0;  // the RT_ICON resource holding the image
};

constexpr size_t kMaxGroupIconEntries = 64;

bool ParseGroupIcon(const void* data, size_t size, std::vector<GroupIconEntry>* entries, std::string* why);

struct IconImage {
  int width = 0;
  int height = 0;  // of the icon: the bitmap's height holds the image and its mask
  int bit_count = 0;
};

bool ParseIconImage(const void* data, size_t size, IconImage* image, std::string* why);

}  // namespace sim
