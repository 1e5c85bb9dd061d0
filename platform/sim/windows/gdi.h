// Drawing objects as far as dialogs use them: logical fonts, brushes, pens, the stock
// objects and the device contexts that painting hands to WM_CTLCOLOR* handlers.
//
// Models: objects are entries of the device's own table (never host pointers, values never
// reused); a device context records its text and background colours, background mode and
// selected objects. The stock system font is Tahoma, 12 pixels, normal weight (a choice:
// the handset's font is not documented); the screen is 96 dots per inch.
// Leaves out: drawing itself, bitmaps, regions, palettes, text metrics.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>

namespace sim {

struct GdiObject {
  enum class Kind { Font, Brush, Pen, Dc };
  Kind kind = Kind::Font;
  bool stock = false;
  LOGFONTW font = {};
  LOGBRUSH brush = {};
  LOGPEN pen = {};
  // device contexts
  COLORREF text_color = RGB(0, 0, 0);
  COLORREF bk_color = RGB(255, 255, 255);
  int bk_mode = OPAQUE;
  HGDIOBJ selected_font = nullptr;
  HGDIOBJ selected_brush = nullptr;
  HGDIOBJ selected_pen = nullptr;
};

class Gdi {
 public:
  static constexpr size_t kMaxObjects = 16384;
  static constexpr int kDotsPerInch = 96;
  static constexpr uintptr_t kStockBase = 0x8000;  // stock object n is base + 4n
  static constexpr uintptr_t kFirstObject = 0x9000;

  Gdi();

  HGDIOBJ Stock(int index) const;  // null for an index that names no stock object
  HFONT SystemFont() const { return static_cast<HFONT>(Stock(SYSTEM_FONT)); }
  // Null when the table is full.
  HFONT CreateFont(const LOGFONTW& lf);
  HBRUSH CreateBrush(COLORREF color);
  HDC CreateDc();
  void DeleteDc(HDC dc);
  bool Delete(HGDIOBJ object);  // false for no object; a stock object stays
  GdiObject* Get(HGDIOBJ object);
  const GdiObject* Get(HGDIOBJ object) const;
  GdiObject* Dc(HDC dc);
  // The font's description, or the system font's for a font that is not (any more).
  const LOGFONTW& FontOrSystem(HGDIOBJ font) const;

 private:
  HGDIOBJ Add(GdiObject object);

  std::map<uintptr_t, GdiObject> objects_;
  uintptr_t next_ = kFirstObject;
};

}  // namespace sim
