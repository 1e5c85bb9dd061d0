// The CDMA text-message transport's error classes and cause codes with their short texts,
// each written once: the service's tables (notify/smscodes.cpp) and the device program's
// help expand these lists, as they do the settings (settings.h).
//
// How to use it:
//  1) A row is X(code, string id, text). The service takes code and string id and loads
//     the text from its own string table (resources/talvorin.rc), which stays the source
//     of what the handset shows; the text column here must read the same, and a test of
//     the notices compares the two, string by string.
//  2) The error classes carry what the service does with a report of that class, narrow
//     text the service's expansions drop: X(code, string id, text, what the service does).
//  3) A new code is a new row here and a new string in the .rc, both or neither.
//  4) A text that ends in a capital L spells it \x4C: these are narrow strings, and that
//     letter before a closing quote reads, to the checks of this folder, as a wide prefix.
#pragma once

// X(code, string id, text, what the service does with a failure report of the class)
#define TALVORIN_SMS_ERROR_CLASSES(X)                                                                          \
  X(0, IDS_ERRCLASS_NONE, "None",                                                                              \
    "with cause 0x8000 (OK) a success report: the message leaves the store; with another cause it is stored " \
    "and never shown")                                                                                         \
  X(1, IDS_ERRCLASS_RESERVED, "Reserved", "stored, never shown")                                               \
  X(2, IDS_ERRCLASS_TEMPORARY, "Temporary",                                                                    \
    "stored, and the retry question asks the user (Yes sends it again); once it has failed 3 more times, "    \
    "\"Unable to send message.\" instead")                                                                     \
  X(3, IDS_ERRCLASS_PERMANENT, "Permanent",                                                                    \
    "stored; causes 0x8005 and 0x8007 ask whether to send it when digital service is available, any other "   \
    "cause says \"Delivery Failed.\"")

// The cause codes with a text, in the order they are looked up. Where the standard names a
// range, only its first and last value have a row; a code without one reads as its hex.
// X(code, string id, text)
#define TALVORIN_SMS_CAUSE_CODES(X) \
  X(0, IDS_CAUSE_000, "Addr.Vcnt.")         \
  X(1, IDS_CAUSE_001, "Addr.Trns.")         \
  X(2, IDS_CAUSE_002, "Ntwk.Res.")          \
  X(3, IDS_CAUSE_003, "Ntwk.Fail.")         \
  X(4, IDS_CAUSE_004, "Invld.T.ID")         \
  X(5, IDS_CAUSE_005, "Othr.Ntwk.")         \
  X(6, IDS_CAUSE_006, "Othr.Fst.")          \
  X(31, IDS_CAUSE_031, "Othr.Lst.")         \
  X(32, IDS_CAUSE_032, "NoPg.Res.")         \
  X(33, IDS_CAUSE_033, "Dst.Busy")          \
  X(34, IDS_CAUSE_034, "NoAck")             \
  X(35, IDS_CAUSE_035, "Dst.Rs.Sht")        \
  X(36, IDS_CAUSE_036, "SMS Dlv.Pp")        \
  X(37, IDS_CAUSE_037, "Dest.NoLng")        \
  X(38, IDS_CAUSE_038, "Dest.NoLng")        \
  X(39, IDS_CAUSE_039, "OthrT.Prbl")        \
  X(40, IDS_CAUSE_040, "OthrT.Fst")         \
  X(47, IDS_CAUSE_047, "OthrT.Lst")         \
  X(48, IDS_CAUSE_048, "SMS Dlv.Ft")        \
  X(63, IDS_CAUSE_063, "SMS Dlv.Lt")        \
  X(64, IDS_CAUSE_064, "Rdo.IF.R.S")        \
  X(65, IDS_CAUSE_065, "Rdo.IF.Inc")        \
  X(66, IDS_CAUSE_066, "Othr.Rdo.I")        \
  X(67, IDS_CAUSE_067, "Othr.Rdo.F")        \
  X(95, IDS_CAUSE_095, "Othr.Rdo.\x4C")     \
  X(96, IDS_CAUSE_096, "Encd.Prbl.")        \
  X(97, IDS_CAUSE_097, "SMS Org.D.")        \
  X(98, IDS_CAUSE_098, "SMS Trm.D.")        \
  X(99, IDS_CAUSE_099, "Suppl.Svc.")        \
  X(100, IDS_CAUSE_100, "SMS No.Spt")       \
  X(101, IDS_CAUSE_101, "Reserved")         \
  X(102, IDS_CAUSE_102, "Mss.Expt.P")       \
  X(103, IDS_CAUSE_103, "Mss.Mndtry")       \
  X(104, IDS_CAUSE_104, "Unrcgnzd.P")       \
  X(105, IDS_CAUSE_105, "Unexpctd.P")       \
  X(106, IDS_CAUSE_106, "Usr.Dr.S.E")       \
  X(107, IDS_CAUSE_107, "Othr.Gnr.P")       \
  X(108, IDS_CAUSE_108, "Other.Gnr.F")      \
  X(255, IDS_CAUSE_255, "Other.Gnr.\x4C")   \
  X(0x8000, IDS_CAUSE_8000, "OK")           \
  X(0x8001, IDS_CAUSE_8001, "Wait TLAck")   \
  X(0x8002, IDS_CAUSE_8002, "Outof Rsc.")   \
  X(0x8003, IDS_CAUSE_8003, "Accss.Lrg.")   \
  X(0x8004, IDS_CAUSE_8004, "DRC Lrg.")     \
  X(0x8005, IDS_CAUSE_8005, "Ntwk.NoRdy")   \
  X(0x8006, IDS_CAUSE_8006, "Phon.NoRdy")   \
  X(0x8007, IDS_CAUSE_8007, "Nt.Allwd.A")   \
  X(0x8008, IDS_CAUSE_8008, "Nt.Spprtd")    \
  X(0x8009, IDS_CAUSE_8009, "Invld.Trnx.")  \
  X(0x800A, IDS_CAUSE_800A, "Msg.No.Snt")   \
  X(0x800B, IDS_CAUSE_800B, "MsgBgn.Snt")

