// Conversions between the platform's UTF-16 text and the host's UTF-8, for the
// simulator's own use (trace, file names, scripts). Never used by the service.
#pragma once

#include <string>
#include <string_view>

namespace sim {

std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// Case folding as the platform compares names (registry keys and values, files, window
// classes): Unicode's simple case folding, one code point for one, so that a folded name
// keeps its length; a surrogate pair folds as the one character it is, a lone surrogate
// stands for itself. CompareNoCase orders as the platform enumerates: by upper case.
char32_t FoldCase(char32_t c);
// Unicode's simple upper case, kept to the plane as the folding is.
char32_t UpperCase(char32_t c);
// One code unit alone, for callers that fold unit by unit: a surrogate stays as it is.
char16_t FoldCase(char16_t c);
std::u16string Folded(std::u16string_view text);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
int CompareNoCase(std::u16string_view a, std::u16string_view b);
// That order, for maps by name.
struct NoCaseLess {
  using is_transparent = void;
  bool operator()(std::u16string_view a, std::u16string_view b) const { return CompareNoCase(a, b) < 0; }
};

// A printable, quoted form of a UTF-16 text for trace lines, as a scenario would write it:
// "..." with a double quote written twice; line breaks shown as \r and \n.
std::string Quoted(std::u16string_view text);

}  // namespace sim
