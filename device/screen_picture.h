// The screen as a picture: its page rendered by headless Chromium at the handset's size.
//
// Chromium is found as `chromium` on PATH (Debian's package of that name). It runs with a
// profile of its own in a temporary folder, no sandbox only where it must (as root), and
// no name resolves, so a page could not reach the network even if it tried. A run that
// takes longer than kPictureTimeoutS is ended.
#pragma once

#include <windows.h>

#include <string>

namespace scenario {

constexpr int kPictureTimeoutS = 60;

// Writes the PNG of page (an HTML text) at width x height pixels to png_path. False with
// a reason a person can act on (the package to install, what Chromium said) otherwise.
bool RenderPicture(const std::string& page, SIZE size, const std::string& png_path, std::string* error);

}  // namespace scenario
