// Conversions between the platform's UTF-16 text and the host's UTF-8, for the
// simulator's own use (trace, file names, scripts). Never used by the service.
#pragma once

#include <string>
#include <string_view>

namespace sim {

std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// Case folding as the platform's file system and registry compare names:
// ASCII and Latin-1 letters only.
char16_t FoldCase(char16_t c);
std::u16string Folded(std::u16string_view text);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
int CompareNoCase(std::u16string_view a, std::u16string_view b);

// A printable, quoted form of a UTF-16 text for trace lines, as a scenario would write it:
// "..." with a double quote written twice; line breaks shown as \r and \n.
std::string Quoted(std::u16string_view text);

}  // namespace sim
