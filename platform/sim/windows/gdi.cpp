#include "windows/gdi.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

GdiObject StockBrush(COLORREF color, UINT style) {
  GdiObject o;
  o.kind = GdiObject::Kind::Brush;
  o.stock = true;
  o.brush = {style, color, 0};
  return o;
}

GdiObject StockPen(COLORREF color, UINT style) {
  GdiObject o;
  o.kind = GdiObject::Kind::Pen;
  o.stock = true;
  o.pen = {style, {1, 0}, color};
  return o;
}

}  // namespace

Gdi::Gdi() {
  const GdiObject stock[] = {
      StockBrush(RGB(255, 255, 255), BS_SOLID),
      StockBrush(RGB(192, 192, 192), BS_SOLID),
      StockBrush(RGB(128, 128, 128), BS_SOLID),
      StockBrush(RGB(64, 64, 64), BS_SOLID),
      StockBrush(RGB(0, 0, 0), BS_SOLID),
      StockBrush(0, BS_NULL),
      StockPen(RGB(255, 255, 255), PS_SOLID),
      StockPen(RGB(0, 0, 0), PS_SOLID),
      StockPen(0, PS_NULL),
  };
  for (size_t i = 0; i < std::size(stock); ++i) objects_[kStockBase + 4 * i] = stock[i];
  GdiObject font;
  font.kind = GdiObject::Kind::Font;
  font.stock = true;
  font.font.lfHeight = -12;
  font.font.lfWeight = FW_NORMAL;
  font.font.lfCharSet = ANSI_CHARSET;
  const char16_t face[] = u"Tahoma";
  std::memcpy(font.font.lfFaceName, face, sizeof face);
  objects_[kStockBase + 4 * SYSTEM_FONT] = font;
}

HGDIOBJ Gdi::Stock(int index) const {
  if (index < 0) return nullptr;
  const uintptr_t value = kStockBase + 4 * static_cast<uintptr_t>(index);
  return objects_.count(value) ? reinterpret_cast<HGDIOBJ>(value) : nullptr;
}

HGDIOBJ Gdi::Add(GdiObject object) {
  if (objects_.size() >= kMaxObjects) return nullptr;
  next_ += 4;
  objects_[next_] = object;
  return reinterpret_cast<HGDIOBJ>(next_);
}

HFONT Gdi::CreateFont(const LOGFONTW& lf) {
  GdiObject o;
  o.kind = GdiObject::Kind::Font;
  o.font = lf;
  o.font.lfFaceName[LF_FACESIZE - 1] = 0;
  return static_cast<HFONT>(Add(o));
}

HBRUSH Gdi::CreateBrush(COLORREF color) {
  GdiObject o;
  o.kind = GdiObject::Kind::Brush;
  o.brush = {BS_SOLID, color, 0};
  return static_cast<HBRUSH>(Add(o));
}

HDC Gdi::CreateDc() {
  GdiObject o;
  o.kind = GdiObject::Kind::Dc;
  o.selected_font = Stock(SYSTEM_FONT);
  o.selected_brush = Stock(WHITE_BRUSH);
  o.selected_pen = Stock(BLACK_PEN);
  return static_cast<HDC>(Add(o));
}

void Gdi::DeleteDc(HDC dc) {
  auto it = objects_.find(reinterpret_cast<uintptr_t>(dc));
  if (it != objects_.end() && it->second.kind == GdiObject::Kind::Dc) objects_.erase(it);
}

bool Gdi::Delete(HGDIOBJ object) {
  auto it = objects_.find(reinterpret_cast<uintptr_t>(object));
  if (it == objects_.end() || it->second.kind == GdiObject::Kind::Dc) return false;
  if (!it->second.stock) objects_.erase(it);
  return true;
}

GdiObject* Gdi::Get(HGDIOBJ object) {
  auto it = objects_.find(reinterpret_cast<uintptr_t>(object));
  return it == objects_.end() ? nullptr : &it->second;
}

const GdiObject* Gdi::Get(HGDIOBJ object) const {
  auto it = objects_.find(reinterpret_cast<uintptr_t>(object));
  return it == objects_.end() ? nullptr : &it->second;
}

GdiObject* Gdi::Dc(HDC dc) {
  GdiObject* o = Get(dc);
  return o && o->kind == GdiObject::Kind::Dc ? o : nullptr;
}

const LOGFONTW& Gdi::FontOrSystem(HGDIOBJ font) const {
  const GdiObject* o = Get(font);
  if (o && o->kind == GdiObject::Kind::Font) return o->font;
  return Get(SystemFont())->font;
}

}  // namespace sim
