#pragma once

#include <webkit2/webkit2.h>

namespace nimbo {

// What the app's web view may do besides showing the page: it navigates only within the page's
// origin (links the user follows open in their own application), its context menu keeps only
// the entries that act on text, and without a GPU it draws without compositing layers.
void applyViewPolicy(WebKitWebView* view);

}
