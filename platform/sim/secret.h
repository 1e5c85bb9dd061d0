// What the handset keeps secret, and the one form every output shows a secret in.
//
// The phone's identity (the ESN) and its authentication key with checksum live in the
// registry because other components read them there; they must still never be readable
// in the trace (text or JSON), the radio's lines or the device program's output. This is
// the one place that decides what is secret: the registry, the radio and the device
// program ask it, and show a secret as Redacted() does.
//
// Secret:
//  - every value of HKEY_LOCAL_MACHINE\Software\VYX\NV_Item and of any key below it,
//    whatever its name or type;
//  - the "ESN" of HKEY_LOCAL_MACHINE\Software\Kestrane, where the handset keeps the ESN
//    Kestrane.dll answers (its "Status" is not secret);
//  - the reply to device-specific request 3046 (the key: a byte count, then its text),
//    whatever argument the request carried and whatever data the driver gave the reply.
//
// The redacted form is "<secret 18 bytes #5c1>": the length and 12 bits of a digest.
// The trace must be the same byte for byte for the same inputs and seed, so the digest
// cannot be keyed by anything random per run; and a full digest of an 8-digit ESN is
// reversed by trying every ESN. Twelve bits tell two secrets apart (one pair in 4096
// shows the same form) and leave at least 2^20 ESNs behind each form.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

// How an export of the registry treats secret values: the device's own storage keeps
// them (other components read them back at the next boot); a view for people does not.
enum class Secrets { kKept, kRedacted };

// key_path: "HKLM\..." or "HKEY_LOCAL_MACHINE\...", any case; false for a malformed path.
bool IsSecretValue(std::u16string_view key_path, std::u16string_view value_name);
// code: the first 32-bit value of a device-specific request's parameters.
bool IsSecretReply(DWORD code);

std::string Redacted(const uint8_t* data, size_t size);
// A registry value's: a string without its terminators, so that the same text stored
// with or without one (and the text a script expects) shows the same form.
std::string RedactedValue(DWORD type, const uint8_t* data, size_t size);

}  // namespace sim
