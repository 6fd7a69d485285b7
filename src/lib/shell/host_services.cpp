/*
 * Matches a command key to one of three GTK actions and answers through the reply sink. Clipboard
 * writes and window moves answer before the call returns. The file dialog answers later, from its
 * response signal, so what it needs by then is kept on the heap or attached to the dialog.
 */
#include "lib/shell/host_services.h"

#include <nlohmann/json.hpp>

#include "lib/command_args.h"

namespace orv::shell {
namespace {

void write_clipboard_text(std::string_view key, const CommandPayload& payload, const ReplySink& reply) {
  const ArgReader args(key, payload);
  auto text = args.text("text");
  if (!text) return reply(CommandReply::reject(text.error()));
  // The explicit length makes GTK take the text by size, not up to the first zero byte.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.value().c_str(),
                         static_cast<gint>(text.value().size()));
  reply(CommandReply::answer("null"));
}

// options: {multiple?, directory?, title?}. Answers a path, a list of paths (multiple) or null; what
// the user picked becomes readable by the page.
void open_dialog(GtkWindow* parent, const CommandPayload& payload, const ReplySink& reply,
                 fs_stream::ReadGrants& grants) {
  // A payload or options value that is not an object counts as no options, because value() throws
  // on other JSON types.
  nlohmann::json options =
      payload.value.is_object() ? payload.value.value("options", nlohmann::json::object()) : nlohmann::json::object();
  if (!options.is_object()) options = nlohmann::json::object();
  const bool multiple = options.value("multiple", false) == true;
  const bool directory = options.value("directory", false) == true;
  // Fetched as raw JSON, so a title that is not a string simply leaves the dialog untitled.
  const nlohmann::json title = options.value("title", nlohmann::json());
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(title.is_string() ? title.get<std::string>().c_str() : nullptr, parent,
                                  directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
                                  "_Отмена", GTK_RESPONSE_CANCEL, "_Открыть", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // The caller's sink is only borrowed and the dialog outlives this call, so the handler gets its
  // own copy and deletes it.
  auto* sink = new ReplySink(reply);
  // False is stored as a null pointer, which reads back as 0, the same as no data.
  g_object_set_data(G_OBJECT(dialog), "orv-multiple", GINT_TO_POINTER(multiple));
  // Only the address is kept: the grants must outlive the dialog.
  g_object_set_data(G_OBJECT(dialog), "orv-read-grants", &grants);
  g_signal_connect(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
        auto* sink = static_cast<ReplySink*>(data);
        nlohmann::json answer = nullptr;
        // Cancelling or closing the dialog skips this block, and the page gets null.
        if (response == GTK_RESPONSE_ACCEPT) {
          const bool many = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(d), "orv-multiple"));
          auto* picked = static_cast<fs_stream::ReadGrants*>(g_object_get_data(G_OBJECT(d), "orv-read-grants"));
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
          nlohmann::json paths = nlohmann::json::array();
          for (GSList* f = files; f; f = f->next) {
            picked->grant(static_cast<char*>(f->data));
            paths.push_back(static_cast<char*>(f->data));
            g_free(f->data);
          }
          g_slist_free(files);
          // The shape follows the option, not the number of files: one pick gives ["/a"] with
          // multiple and "/a" without.
          if (many) answer = paths;
          else if (!paths.empty()) answer = paths[0];
        }
        (*sink)(CommandReply::answer(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
        delete sink;
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      sink);
  // Returns at once without a nested loop; the reply waits for the user.
  gtk_widget_show(dialog);
}

// Hands the window to the window manager for a move that follows the pointer from where it is now,
// as long as the button that started it stays down.
void start_dragging(GtkWindow* window, const ReplySink& reply) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (pointer == nullptr) return reply(CommandReply::reject("no pointer device"));
  gint x = 0;
  gint y = 0;
  // These are root window coordinates, as the move call below expects; button 1 is the primary
  // one.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
  reply(CommandReply::answer("null"));
}

}  // namespace

bool run_host_service(std::string_view key, GtkWindow* parent, const CommandPayload& payload, const ReplySink& reply,
                      fs_stream::ReadGrants& grants) {
  if (key == "plugin:clipboard-manager|write_text") {
    write_clipboard_text(key, payload, reply);
    return true;
  }
  if (key == "plugin:window|start_dragging") {
    if (parent == nullptr) reply(CommandReply::reject("window not found"));
    else start_dragging(parent, reply);
    return true;
  }
  if (key == "plugin:dialog|open") {
    open_dialog(parent, payload, reply, grants);
    return true;
  }
  // The sink is untouched here, so the caller still owes the page an answer.
  return false;
}

}  // namespace orv::shell
