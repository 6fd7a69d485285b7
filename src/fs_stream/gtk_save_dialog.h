#pragma once
// The save dialog as a GtkFileChooserDialog on the main thread, modal and transient for the window
// `owner` names when it opens. One shows at a time: a call made while one is open waits until it
// has closed. A call from a worker thread hands its request to the default main context and waits
// for the user's answer; one from the main thread runs the main context until it has its answer.
#include <deque>
#include <functional>

#include <gtk/gtk.h>

#include "fs_stream/save_artifact.h"

namespace orv::fs_stream {

class GtkSaveDialog final : public SaveDialog {
 public:
  // Called on the main thread as each dialog opens: the window it belongs to, or null for none.
  using Owner = std::function<GtkWindow*()>;
  explicit GtkSaveDialog(Owner owner = {}) : owner_(std::move(owner)) {}

  struct Request;

 protected:
  Result<std::optional<std::filesystem::path>> choose_impl(const std::string& proposedName) override;

 private:
  static gboolean take_on_main(gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);
  void open_next();

  Owner owner_;
  // Main thread only: the requests waiting for the dialog that shows, and whether one shows.
  std::deque<Request*> waiting_;
  bool showing_ = false;
};

}  // namespace orv::fs_stream
