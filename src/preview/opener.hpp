#pragma once
// Opening a page in the user's default browser, without waiting for it.
// Behind a seam so that tests never start a browser.
#include <functional>
#include <string>

namespace vd::preview {

using PageOpener = std::function<void(const std::string& url)>;

// Opens url with the system's default handler; failures are ignored.
void openPreview(const std::string& url);

// Replaces what openPreview does (tests); nullptr restores the system opener.
void setPreviewOpenerForTesting(PageOpener opener);

}  // namespace vd::preview
