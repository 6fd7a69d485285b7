/*
 * Drives capture_screen with a fake screen and a temporary folder of its own for each fixture
 * test, then checks the JSON answer together with what is left on disk. Failures go through
 * screenshot_answer, which turns them into an object with ok false and an error text; successes
 * are checked against the kept file's size, hash, permissions and decoded samples. Two further
 * tests use the PNG codec alone, for its size limit and for input that is not a PNG.
 */
#include "screenshot/capture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "common/base64.h"
#include "common/sha256.h"
#include "screenshot/png_codec.h"

namespace orv::screenshot {
namespace {

namespace fs = std::filesystem;

class FakeScreen final : public ScreenSource {
 public:
  explicit FakeScreen(Result<Image> picture) : picture_(std::move(picture)) {}
  Result<Image> grab() override {
    ++grabs;
    return picture_;
  }
  // Atomic because the concurrency test calls grab on one shared object from four threads.
  std::atomic<int> grabs = 0;

 private:
  // Not changed after construction and returned by copy, so each grab gives the same picture or
  // the same error, and threads can read it without a lock.
  Result<Image> picture_;
};

Image gradient(std::uint32_t width, std::uint32_t height) {
  Image image{width, height, 3, {}};
  // Widening to size_t first keeps the product from being worked out in 32 bits.
  image.samples.resize(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      // Rows lie one after another with three samples per pixel: at width 8, the pixel x=2, y=1
      // starts at (1 * 8 + 2) * 3 = 30. The casts below wrap at 256, so column 299 stores 43.
      std::uint8_t* p = &image.samples[(std::size_t{y} * width + x) * 3];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 0x5A;
    }
  return image;
}

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes that run side by side out of each
    // other's folders.
    folder_ = fs::temp_directory_path() / ("orv-capture-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  // One test takes the write permission away from the folder. It has to be given back first, or
  // remove_all could not delete entries inside it.
  void TearDown() override {
    ::chmod(folder_.c_str(), 0700);
    fs::remove_all(folder_);
  }
  std::size_t files_left() const {
    // The empty braces make the end iterator, so this counts the folder's direct entries and does
    // not go into subfolders.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }
  CaptureSettings settings() const { return {folder_}; }

  fs::path folder_;
};

TEST_F(CaptureTest, ModesAreMatchedExactly) {
  struct Case {
    const char* mode;
    CaptureMode expected;
  };
  const Case cases[] = {{"full", CaptureMode::WholeScreen},       {"screen", CaptureMode::WholeScreen},
                        {"fullscreen", CaptureMode::WholeScreen}, {"area", CaptureMode::Region},
                        {"region", CaptureMode::Region},          {"interactive", CaptureMode::Region},
                        {"FULL", CaptureMode::Unknown},           {"Full", CaptureMode::Unknown},
                        {" full", CaptureMode::Unknown},          {"full ", CaptureMode::Unknown},
                        {"selection", CaptureMode::Unknown},      {"", CaptureMode::Unknown}};
  for (const auto& c : cases) EXPECT_EQ(classify_capture_mode(c.mode), c.expected) << '"' << c.mode << '"';
}

TEST_F(CaptureTest, UnknownAndRegionModesFailWithTheirTextsAndLeaveNoFile) {
  FakeScreen screen(gradient(8, 8));
  for (const char* mode : {"Full", "selection", ""}) {
    const auto answer = screenshot_answer(capture_screen(mode, screen, settings()));
    EXPECT_EQ(answer.dump(), R"({"error":"Unknown screenshot mode","ok":false})");
  }
  for (const char* mode : {"area", "region", "interactive"}) {
    const auto answer = screenshot_answer(capture_screen(mode, screen, settings()));
    EXPECT_EQ(answer.dump(), R"({"error":"Region selection unavailable on Windows","ok":false})");
  }
  // None of the six calls above got as far as grabbing the screen.
  EXPECT_EQ(screen.grabs, 0);
  EXPECT_EQ(files_left(), 0u);
}

TEST_F(CaptureTest, AnUnwritableFolderAnswersTheFileSystemTextEvenForRegionModes) {
  if (::geteuid() == 0) {
    // Permission bits do not stop root; a folder that does not exist fails for everyone.
    FakeScreen screen(gradient(8, 8));
    // The mode is a region mode, yet the folder's error comes back instead of the region text. The
    // attempt to make the file therefore has to come before region modes are turned away.
    const auto answer = screenshot_answer(capture_screen("region", screen, {folder_ / "missing"}));
    EXPECT_EQ(answer["error"], "No such file or directory (os error 2)");
    return;
  }
  ::chmod(folder_.c_str(), 0500);
  FakeScreen screen(gradient(8, 8));
  const auto answer = screenshot_answer(capture_screen("region", screen, settings()));
  EXPECT_EQ(answer["error"], "Permission denied (os error 13)");
}

TEST_F(CaptureTest, AFailedGrabAnswersScreenshotFailedAndRemovesTheFile) {
  // The fake is built from an error, so grab fails with this text. The answer shows the fixed text
  // "Screenshot failed" in its place.
  FakeScreen screen(fail("cannot connect to the X display"));
  const auto answer = screenshot_answer(capture_screen("full", screen, settings()));
  EXPECT_EQ(answer.dump(), R"({"error":"Screenshot failed","ok":false})");
  // The screen is asked once; a failed grab is not tried again.
  EXPECT_EQ(screen.grabs, 1);
  EXPECT_EQ(files_left(), 0u);
}

TEST_F(CaptureTest, AnUnencodablePictureAnswersScreenshotFailedAndRemovesTheFile) {
  FakeScreen screen(Image{4, 4, 3, {}});  // no samples: the writer refuses it
  const auto answer = screenshot_answer(capture_screen("screen", screen, settings()));
  EXPECT_EQ(answer["error"], "Screenshot failed");
  EXPECT_EQ(files_left(), 0u);
}

TEST_F(CaptureTest, ASuccessfulCaptureKeepsAPrivatePngWithMatchingFacts) {
  FakeScreen screen(gradient(300, 200));
  const auto answer = capture_screen("fullscreen", screen, settings());
  ASSERT_TRUE(answer.ok()) << answer.error();
  const auto& result = answer.value();

  // The JSON object walks its keys in ascending order, so the expected list is alphabetical.
  // Comparing whole lists also catches an extra key, not just a missing one.
  std::vector<std::string> keys;
  for (const auto& item : result.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"base64Preview", "height", "mime", "ok", "path", "sha256", "sizeBytes",
                                            "width"}));
  EXPECT_EQ(result["ok"], true);
  EXPECT_EQ(result["mime"], "image/png");
  EXPECT_EQ(result["width"], 300);
  EXPECT_EQ(result["height"], 200);

  const fs::path path = result["path"].get<std::string>();
  EXPECT_EQ(path.parent_path(), folder_);
  const std::string name = path.filename().string();
  // 14 characters are ".tmp", six that vary, and ".png"; the suffix therefore starts at index 10.
  EXPECT_EQ(name.size(), 14u);
  EXPECT_EQ(name.substr(0, 4), ".tmp");
  EXPECT_EQ(name.substr(10), ".png");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits. What remains must be read and write for the owner and
  // nothing for anyone else.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(result["sizeBytes"], bytes.size());
  EXPECT_EQ(result["sha256"], sha256_hex(bytes));

  const auto decoded = decode_png_file(path);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value().samples, gradient(300, 200).samples);

  // The preview is a PNG enlarged to touch the 480 x 320 box.
  const auto previewBytes = decode_base64(result["base64Preview"].get<std::string>());
  ASSERT_TRUE(previewBytes.ok());
  const fs::path previewPath = folder_ / "preview.png";
  std::ofstream(previewPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(previewBytes.value().data()),
             static_cast<std::streamsize>(previewBytes.value().size()));
  const auto preview = decode_png_file(previewPath);
  ASSERT_TRUE(preview.ok());
  // 300 x 200 has the same shape as the box: 480 / 300 and 320 / 200 are both 1.6, so both sides
  // reach their limit.
  EXPECT_EQ(preview.value().width, 480u);
  EXPECT_EQ(preview.value().height, 320u);
  EXPECT_EQ(preview.value().channels, 3u);
}

TEST_F(CaptureTest, AFolderWhosePathIsNotTextKeepsNoCapture) {
  // The byte FF cannot occur in UTF-8, while a Linux file name may hold it. The path can then not
  // be put into the JSON answer as text.
  const fs::path odd = folder_ / "bad\xFFname";
  fs::create_directories(odd);
  FakeScreen screen(gradient(16, 16));
  const auto answer = screenshot_answer(capture_screen("full", screen, {odd}));
  EXPECT_EQ(answer.dump(), R"({"error":"temporary folder path is not valid UTF-8","ok":false})");
  EXPECT_TRUE(fs::is_empty(odd));
}

TEST_F(CaptureTest, ConcurrentCapturesEachGetTheirOwnFile) {
  FakeScreen screen(gradient(16, 16));
  // The vector has its full size before any thread starts, so its elements do not move and each
  // worker writes only its own. "not run" would show up for a slot that was not filled.
  std::vector<Result<nlohmann::json>> answers(4, fail("not run"));
  std::vector<std::thread> workers;
  for (auto& answer : answers) workers.emplace_back([&] { answer = capture_screen("full", screen, settings()); });
  for (auto& worker : workers) worker.join();
  std::set<std::string> paths;
  for (const auto& answer : answers) {
    ASSERT_TRUE(answer.ok()) << answer.error();
    paths.insert(answer.value()["path"].get<std::string>());
    // The same picture must give the same bytes and so the same hash, while the paths must all
    // differ.
    EXPECT_EQ(answer.value()["sha256"], answers[0].value()["sha256"]);
  }
  EXPECT_EQ(paths.size(), 4u);
  EXPECT_EQ(files_left(), 4u);
}

TEST(PngCodec, RefusesPicturesBeyondTheDecodingBudget) {
  const fs::path path = fs::temp_directory_path() / ("orv-budget-" + std::to_string(::getpid()) + ".png");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(write_png(gradient(64, 64), file, true).ok());
  // Closing writes out what is still buffered, so the decoder below sees the complete file.
  std::fclose(file);
  EXPECT_TRUE(decode_png_file(path).ok());
  // The picture needs 64 * 64 * 3 = 12288 bytes of samples, so a limit of 12287 is one too few.
  // The call above decodes the same file under the default limit, which leaves the limit as the
  // cause of the refusal.
  const auto refused = decode_png_file(path, 64 * 64 * 3 - 1);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("limit"), std::string::npos);
  fs::remove(path);
}

TEST(PngCodec, ReportsTheDecodersTextForAFileThatIsNotPng) {
  const fs::path path = fs::temp_directory_path() / ("orv-notpng-" + std::to_string(::getpid()) + ".png");
  std::ofstream(path) << "definitely not a picture";
  const auto decoded = decode_png_file(path);
  ASSERT_FALSE(decoded.ok());
  // The wording belongs to the decoder, so the test only asks that there is some.
  EXPECT_FALSE(decoded.error().empty());
  fs::remove(path);
}

}  // namespace
}  // namespace orv::screenshot
