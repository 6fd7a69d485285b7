// The served stylesheet in the real executable's WebKit: body colours and font, the font files once
// they are served, and the glass surfaces' backdrop filter painting a blur. Screenshots of each theme
// go to build/screenshots/ to look at.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "app_process.h"
#include "webdriver_client.h"

namespace orv::testing {
namespace {

// Black and white stripes 4 px wide across the window's lower part, half of them under a glass
// panel that lets its backdrop through (background cleared, blur kept), with a few shared controls
// beside them for the screenshot. Answers what the stylesheet gave.
constexpr const char* kProbeScript = R"js(
let stripes = document.getElementById("orv-probe-stripes");
if (!stripes) {
  stripes = document.createElement("div");
  stripes.id = "orv-probe-stripes";
  stripes.style.cssText = "position:fixed;left:0;top:400px;width:800px;height:300px;z-index:1000;" +
    "background:repeating-linear-gradient(90deg,#000 0 4px,#fff 4px 8px)";
  const glass = document.createElement("div");
  glass.id = "orv-probe-glass";
  glass.className = "orv-glass-surface";
  glass.style.cssText = "position:fixed;left:400px;top:400px;width:400px;height:300px;z-index:1001;background:transparent";
  const controls = document.createElement("div");
  controls.style.cssText = "position:fixed;left:24px;top:80px;display:flex;gap:8px;align-items:center;z-index:1000";
  controls.innerHTML = '<button class="orv-icon-btn">Поиск <span class="orv-kbd">⌘K</span></button>' +
    '<button class="orv-icon-btn is-active">Инспектор</button><button class="orv-ins-action-btn is-primary">Сохранить</button>' +
    '<button class="orv-ins-action-btn">Обновить</button><div class="orv-glass-surface" style="padding:8px 14px;border-radius:14px">Стекло</div>';
  document.body.append(stripes, glass, controls);
}
const body = getComputedStyle(document.body);
const glass = getComputedStyle(document.getElementById("orv-probe-glass"));
return {
  background: body.backgroundColor,
  color: body.color,
  font: body.fontFamily,
  fontSize: body.fontSize,
  backdrop: glass.getPropertyValue("-webkit-backdrop-filter") || glass.getPropertyValue("backdrop-filter"),
  supported: CSS.supports("-webkit-backdrop-filter", "blur(2px)") || CSS.supports("backdrop-filter", "blur(2px)"),
};
)js";

constexpr const char* kFontScript = R"js(
const done = arguments[arguments.length - 1];
const check = async () => {
  // A path that names no asset is answered with the page, so look for a font file's signature.
  const head = new Uint8Array((await (await fetch("/assets/fonts/Inter_400Regular.ttf")).arrayBuffer()).slice(0, 4));
  const served = head.length === 4 && ((head[0] === 0 && head[1] === 1 && head[2] === 0 && head[3] === 0) ||
    String.fromCharCode(...head) === "OTTO" || String.fromCharCode(...head) === "true");
  let loaded = false;
  try { loaded = (await document.fonts.load("14px Inter")).length > 0 && document.fonts.check("14px Inter"); } catch (e) {}
  done({served, loaded});
};
if (document.readyState === "complete") check(); else addEventListener("load", check);
)js";

// Answers once the page has produced two frames since it was called: the first holds whatever the
// caller changed, the second begins after the first was painted.
constexpr const char* kTwoFramesScript = R"js(
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
)js";

// Standard deviation of the brightness along row y from x0 to x1: high over sharp stripes, low
// where a blur has smoothed them.
double stripe_contrast(GdkPixbuf* image, int y, int x0, int x1) {
  const int channels = gdk_pixbuf_get_n_channels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  const guchar* row = gdk_pixbuf_get_pixels(image) + static_cast<std::ptrdiff_t>(y) * stride;
  auto brightness = [&](int x) {
    const guchar* p = row + static_cast<std::ptrdiff_t>(x) * channels;
    return (p[0] + p[1] + p[2]) / 3.0;
  };
  double sum = 0;
  double squares = 0;
  for (int x = x0; x < x1; ++x) {
    sum += brightness(x);
    squares += brightness(x) * brightness(x);
  }
  const double mean = sum / (x1 - x0);
  return std::sqrt(std::max(0.0, squares / (x1 - x0) - mean * mean));
}

GdkPixbuf* decode_png(const std::string& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
  if (image) g_object_ref(image);
  g_object_unref(loader);
  return image;
}

// A screenshot with the stripes' contrast beside the glass and under it.
struct StripeShot {
  std::string png;
  double sharp = 0;
  double blurred = 0;
};

// The stripes reach the window some frames after the script added them, later still on a busy
// machine: waits for two page frames, then takes screenshots until the bare stripes show (or the
// time runs out), so that the blur is judged on a picture that has the stripes in it.
StripeShot shoot_stripes(AppProcess& app, WebDriverSession& session, std::chrono::milliseconds timeout) {
  session.execute_async(kTwoFramesScript);
  LoadScaledDeadline deadline(timeout);
  StripeShot shot;
  for (;;) {
    shot.png = session.screenshot_png();
    GdkPixbuf* image = shot.png.empty() ? nullptr : decode_png(shot.png);
    if (image && gdk_pixbuf_get_width(image) >= 800 && gdk_pixbuf_get_height(image) >= 700) {
      shot.sharp = stripe_contrast(image, 550, 40, 360);
      shot.blurred = stripe_contrast(image, 550, 460, 740);
    }
    if (image) g_object_unref(image);
    if (shot.sharp > 80.0 || deadline.expired()) return shot;
    app.drain(std::chrono::milliseconds(100));  // keeps reading the program's output meanwhile
  }
}

struct ThemeCase {
  const char* theme;
  const char* background;
  const char* color;
};

TEST(PageStyle, TheServedStylesheetAppliesAndGlassBlursWhatIsBehindIt) {
  const auto folder = std::filesystem::temp_directory_path() / ("orv-style-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const int inspector = free_port();
  // Compositing stays as the program has it: backdrop filters need it.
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

  // Waits for the page's load, so the checks below see its stylesheet.
  const auto fonts = session.execute_async(kFontScript);
  ASSERT_TRUE(fonts.is_object()) << fonts.dump();
  // Inter loads exactly when its files are among the served assets.
  EXPECT_EQ(fonts["loaded"], fonts["served"]) << fonts.dump();

  const auto shots = executable().parent_path().parent_path() / "screenshots";
  std::filesystem::create_directories(shots);
  const ThemeCase cases[] = {{"warm-dark", "rgb(11, 11, 15)", "rgb(242, 240, 236)"},
                             {"light", "rgb(220, 234, 212)", "rgb(17, 20, 24)"},
                             {"vice-sunset", "rgb(20, 11, 32)", "rgb(255, 246, 250)"}};
  for (const ThemeCase& c : cases) {
    SCOPED_TRACE(c.theme);
    session.execute(std::string("document.documentElement.setAttribute(\"data-theme\", \"") + c.theme + "\");");
    const auto style = session.execute(kProbeScript);
    ASSERT_TRUE(style.is_object()) << style.dump();
    EXPECT_EQ(style["background"], c.background);
    EXPECT_EQ(style["color"], c.color);
    EXPECT_EQ(style["fontSize"], "14px");
    EXPECT_EQ(style["font"].get<std::string>().rfind("Inter, -apple-system", 0), 0u) << style.dump();
    EXPECT_EQ(style["supported"], true);
    // WebKit may keep the percentage or turn it into a factor.
    const std::string backdrop = style["backdrop"].get<std::string>();
    EXPECT_TRUE(backdrop == "blur(20px) saturate(160%)" || backdrop == "blur(20px) saturate(1.6)") << backdrop;

    const StripeShot shot = shoot_stripes(app, session, std::chrono::seconds(20));
    ASSERT_FALSE(shot.png.empty());
    std::ofstream(shots / (std::string("real-") + c.theme + ".png"), std::ios::binary) << shot.png;
    EXPECT_GT(shot.sharp, 80.0);
    EXPECT_LT(shot.blurred, shot.sharp / 4) << "sharp " << shot.sharp << ", under the glass " << shot.blurred;
  }
  EXPECT_EQ(remove_program_folder(folder), "");
}

}  // namespace
}  // namespace orv::testing
