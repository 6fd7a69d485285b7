#pragma once
// The host's side of the page extension's file reads (web_extension/file_bytes_message.h): a read
// asked by the top frame of our own page in `view` is answered by PageBytes::read, under the same key,
// origin and file rules as the scheme's GET, with the bytes in a sealed memfd. A view showing any
// other page is refused with the key's text.
#include <memory>

#include <webkit2/webkit2.h>

#include "fs_stream/page_bytes.h"

namespace orv::shell {

// Answers the view's read messages for as long as it lives. Main thread.
void serve_page_bytes_messages(WebKitWebView* view, std::shared_ptr<const fs_stream::PageBytes> bytes);

}  // namespace orv::shell
