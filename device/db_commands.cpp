// The commands that look at the handset's property databases: show a database's records
// with their properties decoded, check how many it holds, and check the SMS retry
// store's records by the names of their properties; and one that makes a volume's
// flushes fail, to see what the service makes of that.
#include <windows.h>

#include <algorithm>
#include <optional>

#include "commands.h"
#include "database/database.h"
#include "looks.h"
#include "session.h"
#include "util/utf.h"

namespace scenario {

namespace {

// What a script gets when it names no database: expect record uses both constants, db fail flush
// only the volume. The help in kDbRows spells them out again and has to follow a change.
constexpr char kStoreVolume[] = "\\Windows\\VYX_SMS_RETRY_EDB_VOL";
constexpr char kStoreDatabase[] = "VYX_SMS_RETRY_EDB_FILE";
constexpr size_t kShownRecords = 5;  // records named in a failure message

// The SMS retry store's properties by the names a script uses; `record` is the record's id.
struct PropName {
  const char* name;
  CEPROPID propid;
};
// The low 16 bits of a CEPROPID are its type, which TypeFromPropID reads in Matches: 0x00690041
// has type 0x0041, a blob, so message is compared by size. PropText goes from id to name here and
// CompileExpectRecord from name to id. stamp serves display only, as expect record does not accept
// it.
constexpr PropName kPropNames[] = {
    {"stamp", 0x00650040}, {"id", 0x00660013},      {"class", 0x00670013},
    {"cause", 0x00680013}, {"message", 0x00690041}, {"retries", 0x006A0013},
};

// Matches by id alone, so a record of another database that uses one of these ids is shown with
// the name from the table. An id outside the table still gets a text, from FormatPropId.
std::string PropText(CEPROPID propid) {
  for (const PropName& p : kPropNames)
    if (p.propid == propid) return p.name;
  return sim::db::FormatPropId(propid);
}

// Gives one line without a newline, with the properties in the order the record holds them.
// CompileDbShow joins such lines with newlines, a failure message with semicolons.
std::string RecordText(const sim::db::RecordView& record) {
  std::string line = "record " + std::to_string(record.oid) + ":";
  for (const sim::db::Value& v : record.props) line += " " + PropText(v.propid) + "=" + sim::db::FormatValue(v);
  return line;
}

struct DatabaseName {
  // Starts out as the SMS retry store, so expect record can use a DatabaseName it never filled in.
  // ParseDatabase replaces both names, not one alone.
  std::string volume = kStoreVolume;
  std::string database = kStoreDatabase;
  std::string Text() const { return ScriptQuoted(database) + " in " + ScriptQuoted(volume); }
};

// "VOLUME" "DATABASE" at position i: both written in quotes.
DatabaseName ParseDatabase(const Args& args, size_t i) {
  DatabaseName name;
  name.volume = args.Text(i, "the volume's device path");
  name.database = args.Text(i + 1, "the database's name");
  if (name.volume.empty() || name.database.empty()) args.Fail("the volume and the database are named");
  return name;
}

// Converts the names and passes on the result of ListRecords. On false the callers leave records
// alone and show error instead.
bool List(Session& s, const DatabaseName& name, std::vector<sim::db::RecordView>* records, std::string* error) {
  return sim::db::ListRecords(s.dev(), sim::FromUtf8(name.volume), sim::FromUtf8(name.database), records, error);
}

// ---------------------------------------------------------------- show and count

Action CompileDbShow(const Args& args, ScriptContext&) {
  args.Count(2, 2);
  DatabaseName name = ParseDatabase(args, 0);
  return [name](Session& s) {
    if (SaidHandsetOff(s)) return;
    std::vector<sim::db::RecordView> records;
    std::string error;
    // A failed listing and an empty database are only reported here, because this command checks
    // nothing. The expect commands turn the same failure into a failed check.
    if (!List(s, name, &records, &error)) {
      s.Say(error);
      return;
    }
    if (records.empty()) {
      s.Say("no records");
      return;
    }
    std::string text;
    for (const sim::db::RecordView& r : records) text += (text.empty() ? "" : "\n") + RecordText(r);
    s.Print(text);
  };
}

// expect db "VOLUME" "DATABASE" count=N
Action CompileExpectDb(const Args& args, ScriptContext&) {
  args.Count(3, 3);
  DatabaseName name = ParseDatabase(args, 0);
  std::map<std::string, std::string> options = args.Options(2, {"count"});
  uint64_t count = 0;
  if (!ParseNumber(options["count"], UINT32_MAX, &count)) args.Fail("count= is a number of records");
  return [name, count](Session& s) {
    std::vector<sim::db::RecordView> records;
    std::string error;
    const bool listed = List(s, name, &records, &error);
    // listed has to hold as well, so a database that cannot be read does not pass for an empty one
    // when count=0; the error then stands as what was seen.
    s.Expect(listed && records.size() == count, name.Text() + " with " + std::to_string(count) + " records",
             listed ? std::to_string(records.size()) + " records" : error);
  };
}

// ---------------------------------------------------------------- records by their values

struct Wanted {
  // An unset oid and an empty values put no condition on a record, so count=3 alone counts all the
  // records. count is not looked at in Matches but applied to the number of matches afterwards.
  std::optional<uint64_t> oid;
  std::vector<std::pair<CEPROPID, uint64_t>> values;  // numbers; the message by its byte count
  std::optional<uint64_t> count;                      // how many match; none: at least one
  std::string text;                                   // as the script wrote them
};

// A property the record lacks counts as 0 (a message as 0 bytes), as the store reads it.
bool Matches(const sim::db::RecordView& r, const Wanted& want) {
  if (want.oid && r.oid != *want.oid) return false;
  for (const auto& [propid, value] : want.values) {
    // message=120 asks for 120 bytes, whatever they hold. With the rule above, message=0 fits an
    // empty message and a missing one, and retries=0 fits a record without that property.
    if (TypeFromPropID(propid) == CEVT_BLOB) {
      const sim::db::Value* v = r.Find(propid);
      if ((v ? v->bytes.size() : 0) != value) return false;
    } else {
      if (static_cast<uint64_t>(r.Number(propid).value_or(0)) != value) return false;
    }
  }
  return true;
}

// expect record ["VOLUME" "DATABASE"] [record=N] [id=N] [class=N] [cause=N] [retries=N]
//               [message=BYTES] [count=N]
Action CompileExpectRecord(const Args& args, ScriptContext&) {
  DatabaseName name;
  size_t at = 0;
  // A quoted first word means that volume and database are both written, so the options start at
  // word 2; otherwise they start at word 0 and the default store is used.
  if (args.size() > 0 && args[0].quoted) {
    name = ParseDatabase(args, 0);
    at = 2;
  }
  std::map<std::string, std::string> options =
      args.Options(at, {"record", "id", "class", "cause", "retries", "message", "count"});
  if (options.empty()) args.Fail("name at least one value (record=, id=, class=, cause=, retries=, message=, count=)");
  Wanted want;
  // The map yields its keys in alphabetical order, so retries=0 id=11 appears as "id=11 retries=0"
  // in the messages. The values keep the script's spelling, such as 0x8001.
  for (const auto& [key, text] : options) {
    uint64_t value = 0;
    if (!ParseNumber(text, UINT32_MAX, &value))
      args.Fail(key + "= is a number (decimal or 0x hex), saw " + ScriptQuoted(text));
    if (key == "count") {
      want.count = value;
      continue;
    }
    want.text += (want.text.empty() ? "" : " ") + key + "=" + text;
    if (key == "record") {
      want.oid = value;
      continue;
    }
    // Every option accepted above, apart from record and count, needs a row of the same name in
    // kPropNames. Without one it would appear in the message but put no condition on the records.
    for (const PropName& p : kPropNames)
      if (key == p.name) want.values.emplace_back(p.propid, value);
  }
  return [name, want](Session& s) {
    std::vector<sim::db::RecordView> records;
    std::string error;
    if (!List(s, name, &records, &error)) {
      s.Expect(false, "a record " + want.text, error);
      return;
    }
    // Holds pointers into records, which therefore must not change while matching is in use.
    std::vector<const sim::db::RecordView*> matching;
    for (const sim::db::RecordView& r : records)
      if (Matches(r, want)) matching.push_back(&r);
    // With count the number must be exact, so three matches fail count=2 just as one does, and
    // count=0 asks that nothing matches. Without it one match is enough.
    const bool held = want.count ? matching.size() == *want.count : !matching.empty();
    std::string expected = want.count ? std::to_string(*want.count) + " records" : "a record";
    if (!want.text.empty()) expected += " " + want.text;
    std::string saw = std::to_string(matching.size()) + " of " + std::to_string(records.size()) + " records match";
    if (!held && !records.empty()) {
      saw += ":";
      // Lists the first records of the database, not just the matching ones, so that the reader
      // sees which values differ. With seven records, five are written out and " ..." stands for
      // the rest.
      for (size_t i = 0; i < records.size() && i < kShownRecords; ++i) saw += " " + RecordText(records[i]) + ";";
      if (records.size() > kShownRecords) saw += " ...";
    }
    s.Expect(held, expected, saw);
  };
}

// ---------------------------------------------------------------- faults

// db fail flush ["VOLUME"] [count=N] [error=E]
Action CompileDbFailFlush(const Args& args, ScriptContext&) {
  std::string volume = kStoreVolume;
  size_t at = 0;
  if (args.size() > 0 && args[0].quoted) {
    volume = args.Text(0, "the volume's device path");
    if (volume.empty()) args.Fail("the volume is named");
    at = 1;
  }
  std::map<std::string, std::string> options = args.Options(at, {"count", "error"});
  uint64_t count = 1, error = ERROR_DISK_FULL;
  // Looked up with count() first, since operator[] would add an empty entry for an option that was
  // not given and its default would never be used.
  if (options.count("count") && !ParseNumber(options["count"], UINT32_MAX, &count))
    args.Fail("count= is a number of flushes");
  // 0 is refused because it is ERROR_SUCCESS, and a flush cannot fail with that. count=0 is
  // allowed above, as it takes the fault away.
  if (options.count("error") && (!ParseNumber(options["error"], UINT32_MAX, &error) || error == 0))
    args.Fail("error= is an error code other than 0");
  return [volume, count, error](Session& s) {
    std::string why;
    // Both casts keep the value, since ParseNumber was limited to UINT32_MAX. If the fault cannot
    // be set, the reason is only said and no exception is thrown.
    if (!sim::db::FailFlushes(s.dev(), sim::FromUtf8(volume), static_cast<uint32_t>(count), static_cast<DWORD>(error),
                              &why))
      s.Say(why);
  };
}

// The default volume, the count of 1 and error 112 in these texts repeat what CompileDbFailFlush
// sets, so they have to be changed together.
const CommandRows kDbRows({
    {"db fail flush", "db fail flush [\"VOLUME\"] [count=N] [error=E]",
     "the next N (1) flushes of the SMS retry store's volume, or of the volume named, fail with error E (112, disk "
     "full); count=0 takes that away",
     false, &CompileDbFailFlush, "registry and files",
     "\"VOLUME\": a volume's device path (default \\Windows\\VYX_SMS_RETRY_EDB_VOL, the SMS retry store's)\n"
     "count=N: how many flushes fail (default 1; 0 takes it away)\n"
     "error=E: the error they fail with (default 112; not 0)",
     "db fail flush count=2"},
    {"db show", "db show \"VOLUME\" \"DATABASE\"",
     "print a property database's records, one a line, with their properties decoded", false, &CompileDbShow,
     "registry and files",
     "\"VOLUME\": the volume's device path\n"
     "\"DATABASE\": the database's name",
     "db show \"\\Windows\\VYX_SMS_RETRY_EDB_VOL\" \"VYX_SMS_RETRY_EDB_FILE\"", false},
    {"expect db", "expect db \"VOLUME\" \"DATABASE\" count=N", "a property database holds N records", false,
     &CompileExpectDb, "checks",
     "\"VOLUME\": the volume's device path\n"
     "\"DATABASE\": the database's name\n"
     "count=N: how many records",
     "expect db \"\\Windows\\VYX_SMS_RETRY_EDB_VOL\" \"VYX_SMS_RETRY_EDB_FILE\" count=0"},
    {"expect record",
     "expect record [\"VOLUME\" \"DATABASE\"] [record=N] [id=N] [class=N] [cause=N] [retries=N] [message=BYTES] "
     "[count=N]",
     "some record (count=N: exactly N records) of the SMS retry store, or of the database named, has these values",
     false, &CompileExpectRecord, "checks",
     "\"VOLUME\" \"DATABASE\": another database (default the SMS retry store)\n"
     "record=N: the record's id\n"
     "id=N, class=N, cause=N, retries=N: the SMS retry store's properties, decimal or 0x hex\n"
     "message=BYTES: the stored message's size in bytes\n"
     "count=N: exactly N such records (without it: at least one)",
     "expect record id=11 class=2 cause=0x8001 retries=0 count=1"},
});

}  // namespace

}  // namespace scenario
