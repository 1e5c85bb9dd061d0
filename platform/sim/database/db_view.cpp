#include "database/database.h"
#include "database/volumes.h"
#include "device.h"
#include "files/files.h"
#include "util/utf.h"

namespace sim::db {

const Value* RecordView::Find(CEPROPID propid) const {
  for (const Value& v : props)
    if (v.propid == propid) return &v;
  return nullptr;
}

std::optional<int64_t> RecordView::Number(CEPROPID propid) const {
  const Value* v = Find(propid);
  if (!v) return std::nullopt;
  switch (v->type()) {
    case CEVT_I2:
      return static_cast<int16_t>(v->bits);
    case CEVT_I4:
    case CEVT_BOOL:
      return static_cast<int32_t>(v->bits);
    case CEVT_UI2:
    case CEVT_UI4:
    case CEVT_FILETIME:
      return static_cast<int64_t>(v->bits);
    default:
      return std::nullopt;
  }
}

bool ListRecords(Device& dev, std::u16string_view volume_path, std::u16string_view database,
                 std::vector<RecordView>* records, std::string* error) {
  ResolvedPath r;
  DWORD code = 0;
  if (!dev.files().Resolve(volume_path, &r, &code)) {
    *error = "not a volume path: " + Quoted(volume_path) + " (error " + std::to_string(code) + ")";
    return false;
  }
  std::shared_ptr<Volume> volume;
  if (auto table = VolumeTable::Find(dev)) volume = table->Alive(r.host);
  std::unique_ptr<Volume> opened;
  if (!volume) {
    if (!r.exists || r.is_dir) {
      *error = "no volume " + Quoted(volume_path);
      return false;
    }
    const Volume::Sync sync = dev.temporary_state() ? Volume::Sync::Unsynced : Volume::Sync::Durable;
    if (DWORD e = Volume::Open(r.host, false, &opened, sync)) {
      *error = "cannot read the volume " + Quoted(volume_path) + " (error " + std::to_string(e) + ")";
      return false;
    }
  }
  Volume& vol = volume ? *volume : *opened;

  auto lock = vol.Lock();
  const DatabaseInfo* db = vol.FindDatabase(0, std::u16string(database));
  if (!db) {
    *error = "no database " + Quoted(database) + " in " + Quoted(volume_path);
    return false;
  }
  records->clear();
  Cursor at;
  for (;;) {  // bounded: ids only grow, so each step passes one record
    Found found;
    const DWORD e = vol.Next(db->oid, -1, at, &found);
    if (e == ERROR_NO_MORE_ITEMS) break;
    if (e) {
      *error = "cannot read " + Quoted(database) + " (error " + std::to_string(e) + ")";
      return false;
    }
    at = Cursor{Cursor::Kind::After, found.key, found.oid};
    RecordView view{found.oid, {}};
    if (!Decode(found.data.data(), found.data.size(), &view.props)) {
      *error = "record " + std::to_string(found.oid) + " of " + Quoted(database) + " is damaged";
      return false;
    }
    records->push_back(std::move(view));
  }
  return true;
}

std::string FormatRecord(const RecordView& record) {
  std::string line = "record " + std::to_string(record.oid) + ":";
  for (const Value& v : record.props) line += " " + FormatPropId(v.propid) + "=" + FormatValue(v);
  return line;
}

std::string FormatRecords(const std::vector<RecordView>& records) {
  if (records.empty()) return "no records\n";
  std::string text;
  for (const RecordView& r : records) text += FormatRecord(r) + "\n";
  return text;
}

}  // namespace sim::db
