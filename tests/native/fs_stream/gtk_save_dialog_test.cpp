// The GTK save dialog under a private X display (with-session.sh): the body waits on a worker
// thread while the dialog runs on this, the main, thread; the test answers the dialog itself.
#include "fs_stream/gtk_save_dialog.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <future>

#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace orv::fs_stream {
namespace {

using Answer = Result<std::optional<std::string>>;

class GtkDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

  // Runs the main loop until the save dialog is on screen.
  GtkFileChooser* wait_for_dialog() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
      GList* windows = gtk_window_list_toplevels();
      GtkFileChooser* found = nullptr;
      for (GList* w = windows; w; w = w->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
          found = GTK_FILE_CHOOSER(w->data);
        }
      }
      g_list_free(windows);
      if (found) return found;
    }
    return nullptr;
  }

  // The save dialogs on screen after the main loop has run for a while.
  static int shown_dialogs() {
    for (int i = 0; i < 200; ++i) g_main_context_iteration(nullptr, FALSE);
    GList* windows = gtk_window_list_toplevels();
    int shown = 0;
    for (GList* w = windows; w; w = w->next) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) ++shown;
    }
    g_list_free(windows);
    return shown;
  }

  // Points the dialog at a folder and runs the main loop until it has loaded it.
  void show_folder(GtkFileChooser* chooser, const std::filesystem::path& folder) {
    ASSERT_TRUE(gtk_file_chooser_set_current_folder(chooser, folder.c_str()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
      gchar* current = gtk_file_chooser_get_current_folder(chooser);
      const bool there = current && folder == current;
      g_free(current);
      if (there) break;
    }
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  }

  // Runs the main loop until the worker has its answer.
  Answer wait_for(std::future<Answer>& answer) {
    while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      g_main_context_iteration(nullptr, FALSE);
    }
    return answer.get();
  }

  orv::testing::TempFolder temp;
  GtkSaveDialog dialog;
};

TEST_F(GtkDialogTest, ProposesTheNameAndWritesWhereTheUserSaves) {
  auto answer =
      std::async(std::launch::async, [&] { return save_artifact_file(dialog, "out/report.csv", "YSxiCg=="); });
  GtkFileChooser* chooser = wait_for_dialog();
  ASSERT_NE(chooser, nullptr);
  gchar* proposed = gtk_file_chooser_get_current_name(chooser);
  EXPECT_STREQ(proposed, "report.csv");
  g_free(proposed);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);

  show_folder(chooser, temp.path());
  gtk_file_chooser_set_current_name(chooser, "chosen.csv");
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  const Answer saved = wait_for(answer);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value(), (temp / "chosen.csv").string());
  EXPECT_EQ(orv::testing::read_bytes(temp / "chosen.csv"), "a,b\n");
}

TEST_F(GtkDialogTest, CancellingOrClosingAnswersNullAndWritesNothing) {
  auto cancelled = std::async(std::launch::async, [&] { return save_artifact_file(dialog, "a.md", "YQ=="); });
  GtkFileChooser* chooser = wait_for_dialog();
  ASSERT_NE(chooser, nullptr);
  show_folder(chooser, temp.path());
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  const Answer first = wait_for(cancelled);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value(), std::nullopt);

  auto closed = std::async(std::launch::async, [&] { return save_artifact_file(dialog, "b.md", "YQ=="); });
  chooser = wait_for_dialog();
  ASSERT_NE(chooser, nullptr);
  gtk_widget_destroy(GTK_WIDGET(chooser));
  const Answer second = wait_for(closed);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value(), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST_F(GtkDialogTest, OneModalDialogAtATimeOverTheWindowThatAsked) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(window);
  GtkSaveDialog owned([window] { return GTK_WINDOW(window); });
  auto first = std::async(std::launch::async, [&] { return save_artifact_file(owned, "one.txt", "MQ=="); });
  GtkFileChooser* chooser = wait_for_dialog();
  ASSERT_NE(chooser, nullptr);
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(chooser)));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), GTK_WINDOW(window));

  // a second save while the first dialog is open waits for it instead of opening another
  auto second = std::async(std::launch::async, [&] { return save_artifact_file(owned, "two.txt", "Mg=="); });
  EXPECT_EQ(shown_dialogs(), 1);
  EXPECT_NE(second.wait_for(std::chrono::milliseconds(50)), std::future_status::ready);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  const Answer cancelled = wait_for(first);
  ASSERT_TRUE(cancelled.ok());
  EXPECT_EQ(cancelled.value(), std::nullopt);

  // then it gets a dialog of its own, and closing the window takes that dialog with it
  chooser = wait_for_dialog();
  ASSERT_NE(chooser, nullptr);
  gchar* proposed = gtk_file_chooser_get_current_name(chooser);
  EXPECT_STREQ(proposed, "two.txt");
  g_free(proposed);
  EXPECT_EQ(shown_dialogs(), 1);
  gtk_widget_destroy(window);
  const Answer closed = wait_for(second);
  ASSERT_TRUE(closed.ok());
  EXPECT_EQ(closed.value(), std::nullopt);
  EXPECT_EQ(shown_dialogs(), 0);
}

}  // namespace
}  // namespace orv::fs_stream
