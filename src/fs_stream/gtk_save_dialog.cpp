#include "fs_stream/gtk_save_dialog.h"

#include <gtk/gtk.h>

#include "fs_stream/path_name.h"

#include <chrono>
#include <future>

namespace orv::fs_stream {
namespace {

using Answer = Result<std::optional<std::filesystem::path>>;

Answer answer_of(GtkFileChooser* chooser, int response) {
  if (response != GTK_RESPONSE_ACCEPT) return std::optional<std::filesystem::path>();
  GFile* file = gtk_file_chooser_get_file(chooser);
  if (!file) return std::optional<std::filesystem::path>();
  gchar* path = g_file_get_path(file);
  Answer answer = std::optional<std::filesystem::path>();
  if (path) {
    answer = std::optional<std::filesystem::path>(std::filesystem::path(path));
  } else {
    gchar* uri = g_file_get_uri(file);
    answer = fail(std::string("the chosen location is not a local file path: ") + (uri ? uri : ""));
    g_free(uri);
  }
  g_free(path);
  g_object_unref(file);
  return answer;
}

bool is_folder(const std::filesystem::path& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); }

// No title or filters: the toolkit's defaults show. Modal over its window, which it stays above and
// goes with. It opens in the user's download folder, else the home folder.
GtkWidget* new_dialog(const std::string& proposedName, GtkWindow* owner) {
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(nullptr, owner, GTK_FILE_CHOOSER_ACTION_SAVE, g_dgettext("gtk30", "_Cancel"),
                                  GTK_RESPONSE_CANCEL, g_dgettext("gtk30", "_Save"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  if (owner) gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (auto folder =
          save_dialog_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir(), is_folder)) {
    gtk_file_chooser_set_current_folder(chooser, folder->c_str());
  }
  gtk_file_chooser_set_current_name(chooser, proposedName.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  return dialog;
}

}  // namespace

struct GtkSaveDialog::Request {
  GtkSaveDialog* owner;
  std::string proposedName;
  std::promise<Answer> answer;
  bool answered = false;
};

namespace {

void on_response(GtkDialog* dialog, int response, gpointer data) {
  auto* request = static_cast<GtkSaveDialog::Request*>(data);
  if (!request->answered) {
    request->answered = true;
    request->answer.set_value(answer_of(GTK_FILE_CHOOSER(dialog), response));
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

// A dialog that goes away without an answer (its window destroyed) counts as cancelled. The next
// waiting request gets its dialog then.
void GtkSaveDialog::on_destroy(GtkWidget*, gpointer data) {
  auto* request = static_cast<Request*>(data);
  if (!request->answered) request->answer.set_value(std::optional<std::filesystem::path>());
  GtkSaveDialog* self = request->owner;
  delete request;
  self->showing_ = false;
  self->open_next();
}

void GtkSaveDialog::open_next() {
  if (showing_ || waiting_.empty()) return;
  Request* request = waiting_.front();
  waiting_.pop_front();
  showing_ = true;
  GtkWidget* dialog = new_dialog(request->proposedName, owner_ ? owner_() : nullptr);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), request);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), request);
  gtk_window_present(GTK_WINDOW(dialog));
}

gboolean GtkSaveDialog::take_on_main(gpointer data) {
  auto* request = static_cast<Request*>(data);
  request->owner->waiting_.push_back(request);
  request->owner->open_next();
  return G_SOURCE_REMOVE;
}

Result<std::optional<std::filesystem::path>> GtkSaveDialog::choose_impl(const std::string& proposedName) {
  auto* request = new Request{this, proposedName, {}};
  std::future<Answer> answer = request->answer.get_future();
  if (g_main_context_is_owner(g_main_context_default())) {
    // Already on the main thread: the main context runs here until this request is answered.
    take_on_main(request);
    while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      g_main_context_iteration(nullptr, TRUE);
    }
    return answer.get();
  }
  // Always through the main loop: invoking directly could run the toolkit on this thread.
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, take_on_main, request, nullptr);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
  return answer.get();
}

}  // namespace orv::fs_stream
