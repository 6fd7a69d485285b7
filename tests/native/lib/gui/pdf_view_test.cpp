// What the real program's WebKit shows for a PDF the way the inspector embeds it: an object of type
// application/pdf over a blob: address of the page (and over a data: address), under the page's
// own policy. The screenshot goes to build/screenshots/real-pdf-view.png to look at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "app_process.h"
#include "webdriver_client.h"

namespace orv::testing {
namespace {

// A one-page PDF with the line "Orv report".
constexpr const char* kPdfBase64 =
    "JVBERi0xLjQKMSAwIG9iajw8L1R5cGUvQ2F0YWxvZy9QYWdlcyAyIDAgUj4+ZW5kb2JqCjIgMCBvYmo8PC9UeXBlL1BhZ2VzL0tpZHNbMyAwIFJdL0NvdW50IDE+PmVuZG9iagozIDAgb2JqPDwvVHlwZS9QYWdlL1BhcmVudCAyIDAgUi9NZWRpYUJveFswIDAgMzAwIDE0NF0vQ29udGVudHMgNCAwIFIvUmVzb3VyY2VzPDwvRm9udDw8L0YxIDUgMCBSPj4+Pj4+ZW5kb2JqCjQgMCBvYmo8PC9MZW5ndGggNDQ+PnN0cmVhbQpCVCAvRjEgMTggVGYgMzAgNzAgVGQgKE9ydiByZXBvcnQpIFRqIEVUCmVuZHN0cmVhbSBlbmRvYmoKNSAwIG9iajw8L1R5cGUvRm9udC9TdWJ0eXBlL1R5cGUxL0Jhc2VGb250L0hlbHZldGljYT4+ZW5kb2JqCnRyYWlsZXI8PC9Sb290IDEgMCBSPj4KJSVFT0Y=";

constexpr const char* kEmbedScript = R"js(
const done = arguments[arguments.length - 1];
const b64 = "@PDF@";
const show = () => {
  const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  const url = URL.createObjectURL(new Blob([bytes], { type: "application/pdf" }));
  const box = document.createElement("div");
  box.style.cssText = "position:fixed;inset:20px;z-index:9999;display:flex;gap:10px;background:#333";
  box.innerHTML = '<object type="application/pdf" style="flex:1;background:#fff" data="' + url +
    '"><iframe sandbox="" src="' + url + '"></iframe></object><object type="application/pdf" style="flex:1;background:#fff" data="data:application/pdf;base64,' +
    b64 + '"></object>';
  document.body.append(box);
  setTimeout(() => done({ pdfViewerEnabled: navigator.pdfViewerEnabled, objects: document.querySelectorAll("object").length }), 3000);
};
if (document.readyState === "complete") show(); else addEventListener("load", show);
)js";

TEST(PdfView, AnEmbeddedPdfObjectUnderThePagePolicy) {
  const auto folder = std::filesystem::temp_directory_path() / ("orv-pdf-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const int inspector = free_port();
  AppProcess app({}, {{"XDG_DATA_HOME", (folder / "data").string()},
                      {"XDG_CONFIG_HOME", (folder / "config").string()},
                      {"XDG_CACHE_HOME", (folder / "cache").string()},
                      {"ORV_TEST_HOOKS", "1"},
                      {"NO_AT_BRIDGE", "1"},
                      {"ORV_TEST_AUTOMATION", "1"},
                      {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:" + std::to_string(inspector)}});
  ASSERT_TRUE(app.wait_for("mapped main")) << app.errors();
  WebDriverSession session(app, inspector);
  ASSERT_TRUE(session.ok()) << session.answer();
  std::string script = kEmbedScript;
  script.replace(script.find("@PDF@"), 5, kPdfBase64);
  const auto result = session.execute_async(script);
  std::cout << "pdf view: " << result.dump() << std::endl;
  const std::string png = session.screenshot_png();
  ASSERT_FALSE(png.empty());
  const auto shots = executable().parent_path().parent_path() / "screenshots";
  std::filesystem::create_directories(shots);
  std::ofstream(shots / "real-pdf-view.png", std::ios::binary) << png;
  // The policy lets both addresses into object elements: no refusal reaches the console.
  EXPECT_EQ(app.errors().find("Refused to load"), std::string::npos) << app.errors();
  EXPECT_EQ(remove_program_folder(folder), "");
}

}  // namespace
}  // namespace orv::testing
