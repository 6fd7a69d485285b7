#include "keyring_store/libsecret_store.h"

#include <libsecret/secret.h>

#include <set>
#include <thread>
#include <utility>

namespace orv::keyring {
namespace {

// Entries carry the service name and the entry id as attributes; the label is the target name.
const SecretSchema kSchema = {"com.tavimor.desktop.Credential",
                              SECRET_SCHEMA_NONE,
                              {
                                  {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                              },
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

const std::string kService(kStoreServiceName);

}  // namespace

// One thread running its own GMainContext. Operations are posted to it and each keeps a
// cancellable that a timer on the same context cancels after the time-out; the timer also reports
// the operation as failed, so a call libsecret never finishes (a service that is not up yet, a
// prompt that ignores the cancel) does not stay out. A later answer of libsecret is then dropped.
struct LibsecretStore::Worker {
  struct Op {
    Worker* worker = nullptr;
    GCancellable* cancellable = nullptr;
    GSource* timer = nullptr;
    StoreEntry entry;
    std::string secret;
    std::function<void(StoreRead)> readDone;
    std::function<void(StoreStatus)> statusDone;
    bool reported = false;  // worker thread only

    void report(StoreRead read) {
      if (std::exchange(reported, true)) return;
      const StoreStatus status = read.status;
      if (readDone) readDone(std::move(read));
      if (statusDone) statusDone(status);
    }
  };

  explicit Worker(std::chrono::milliseconds timeout) : timeout(timeout) {
    context = g_main_context_new();
    loop = g_main_loop_new(context, FALSE);
    thread = std::thread([this] {
      g_main_context_push_thread_default(context);
      g_main_loop_run(loop);
      g_main_context_pop_thread_default(context);
    });
  }

  ~Worker() {
    post([](Worker& self) {
      self.stopping = true;
      for (Op* op : self.pending) g_cancellable_cancel(op->cancellable);
      if (self.pending.empty()) g_main_loop_quit(self.loop);
    });
    thread.join();
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  // Runs fn on the worker's thread.
  void post(void (*fn)(Worker&)) {
    post_op(nullptr, [fn](Worker& w, Op*) { fn(w); });
  }

  void post_op(Op* op, std::function<void(Worker&, Op*)> fn) {
    struct Call {
      Worker* worker;
      Op* op;
      std::function<void(Worker&, Op*)> fn;
    };
    auto* call = new Call{this, op, std::move(fn)};
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* c = static_cast<Call*>(data);
          c->fn(*c->worker, c->op);
          return G_SOURCE_REMOVE;
        },
        call, [](gpointer data) { delete static_cast<Call*>(data); });
  }

  // Called on the worker thread when an operation starts.
  void begin(Op* op) {
    op->worker = this;
    op->cancellable = g_cancellable_new();
    op->timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
    g_source_set_callback(
        op->timer,
        [](gpointer data) -> gboolean {
          auto* op = static_cast<Op*>(data);
          g_cancellable_cancel(op->cancellable);
          op->report(StoreRead{});
          return G_SOURCE_REMOVE;
        },
        op, nullptr);
    g_source_attach(op->timer, context);
    pending.insert(op);
  }

  // Called on the worker thread when libsecret has answered.
  static void finish(Op* op) {
    Worker* self = op->worker;
    g_source_destroy(op->timer);
    g_source_unref(op->timer);
    g_object_unref(op->cancellable);
    self->pending.erase(op);
    delete op;
    if (self->stopping && self->pending.empty()) g_main_loop_quit(self->loop);
  }

  std::chrono::milliseconds timeout;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  std::set<Op*> pending;  // worker thread only
  bool stopping = false;  // worker thread only
};

LibsecretStore::LibsecretStore(std::chrono::milliseconds timeout)
    : CredentialStore(timeout), worker_(std::make_unique<Worker>(timeout)) {}

LibsecretStore::~LibsecretStore() = default;

void LibsecretStore::read_impl(const StoreEntry& entry, std::function<void(StoreRead)> done) {
  auto* op = new Worker::Op{};
  op->entry = entry;
  op->readDone = std::move(done);
  worker_->post_op(op, [](Worker& worker, Worker::Op* op) {
    worker.begin(op);
    secret_password_lookup(
        &kSchema, op->cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
          auto* op = static_cast<Worker::Op*>(data);
          GError* error = nullptr;
          SecretValue* value = secret_password_lookup_binary_finish(result, &error);
          StoreRead read;
          if (error) {
            g_error_free(error);
          } else if (!value) {
            read.status = StoreStatus::NotFound;
          } else {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            read.status = StoreStatus::Done;
            read.secret.assign(bytes, length);
            secret_value_unref(value);
          }
          op->report(std::move(read));
          Worker::finish(op);
        },
        op, "service", kService.c_str(), "user", op->entry.user.c_str(), nullptr);
  });
}

void LibsecretStore::write_impl(const StoreEntry& entry, const std::string& secret,
                                std::function<void(StoreStatus)> done) {
  auto* op = new Worker::Op{};
  op->entry = entry;
  op->secret = secret;
  op->statusDone = std::move(done);
  worker_->post_op(op, [](Worker& worker, Worker::Op* op) {
    worker.begin(op);
    SecretValue* value = secret_value_new(op->secret.data(), static_cast<gssize>(op->secret.size()), "text/plain");
    secret_password_store_binary(
        &kSchema, SECRET_COLLECTION_DEFAULT, op->entry.target.c_str(), value, op->cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
          auto* op = static_cast<Worker::Op*>(data);
          GError* error = nullptr;
          const gboolean stored = secret_password_store_finish(result, &error);
          if (error) g_error_free(error);
          op->report(StoreRead{stored ? StoreStatus::Done : StoreStatus::Failed, {}});
          Worker::finish(op);
        },
        op, "service", kService.c_str(), "user", op->entry.user.c_str(), nullptr);
    secret_value_unref(value);
  });
}

void LibsecretStore::remove_impl(const StoreEntry& entry, std::function<void(StoreStatus)> done) {
  auto* op = new Worker::Op{};
  op->entry = entry;
  op->statusDone = std::move(done);
  worker_->post_op(op, [](Worker& worker, Worker::Op* op) {
    worker.begin(op);
    secret_password_clear(
        &kSchema, op->cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
          auto* op = static_cast<Worker::Op*>(data);
          GError* error = nullptr;
          const gboolean removed = secret_password_clear_finish(result, &error);
          StoreStatus status = removed ? StoreStatus::Done : StoreStatus::NotFound;
          if (error) {
            status = StoreStatus::Failed;
            g_error_free(error);
          }
          op->report(StoreRead{status, {}});
          Worker::finish(op);
        },
        op, "service", kService.c_str(), "user", op->entry.user.c_str(), nullptr);
  });
}

}  // namespace orv::keyring
