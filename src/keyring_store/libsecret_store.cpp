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

// How long the store's end waits for cancelled calls to finish.
constexpr guint kStopGraceMs = 1000;

}  // namespace

// One thread running its own GMainContext. Operations are posted to it and each keeps a
// cancellable that a timer on the same context cancels after the time-out; the timer also reports
// the operation as failed, so a call libsecret never finishes (a service that is not up yet) does
// not stay out. A later answer of libsecret is then dropped. A prompt has no timer: it waits for the
// person, and only the store's end cancels it.
struct LibsecretStore::Worker {
  enum class Kind { Read, Write, Remove, Unlock };

  struct Op {
    Kind kind = Kind::Read;
    Worker* worker = nullptr;
    GCancellable* cancellable = nullptr;
    GSource* timer = nullptr;
    SecretService* service = nullptr;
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
    GHashTable* attributes() const {
      return secret_attributes_build(&kSchema, "service", kService.c_str(), "user", entry.user.c_str(), nullptr);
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

  // Cancels what is still out and waits for it a moment: a prompt whose prompter could not start
  // (no display) never finishes in libsecret, cancelled or not, and is left behind.
  ~Worker() {
    post([](Worker& self) {
      self.stopping = true;
      if (self.service) g_object_unref(self.service);
      self.service = nullptr;
      for (Op* op : self.pending) g_cancellable_cancel(op->cancellable);
      if (self.pending.empty()) g_main_loop_quit(self.loop);
      GSource* grace = g_timeout_source_new(kStopGraceMs);
      g_source_set_callback(
          grace,
          [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          self.loop, nullptr);
      g_source_attach(grace, self.context);
      g_source_unref(grace);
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

  // Starts `op` on the worker's thread: on the session of the earlier calls while the daemon that
  // opened it still owns the service's name, else on a new one (a daemon that came up or was
  // replaced since the last call is met afresh); then the operation's steps.
  void start(Op* op) {
    post_op(op, [](Worker& worker, Op* op) {
      worker.begin(op);
      if (SecretService* open = worker.current_service()) {
        op->service = static_cast<SecretService*>(g_object_ref(open));
        run(op);
        return;
      }
      secret_service_open(
          SECRET_TYPE_SERVICE, nullptr,
          static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS),
          op->cancellable, on_service, op);
    });
  }

  // The kept session, while the daemon that opened it still owns the name; else drops it.
  SecretService* current_service() {
    if (!service) return nullptr;
    gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service));
    const bool same = owner && serviceOwner == owner;
    g_free(owner);
    if (same) return service;
    g_object_unref(service);
    service = nullptr;
    return nullptr;
  }

  // Keeps `opened` for the calls after it, with the daemon that owns the name now.
  void keep_service(SecretService* opened) {
    gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(opened));
    if (owner) {
      if (service) g_object_unref(service);
      service = static_cast<SecretService*>(g_object_ref(opened));
      serviceOwner = owner;
      g_free(owner);
    }
  }

  void begin(Op* op) {
    op->worker = this;
    op->cancellable = g_cancellable_new();
    pending.insert(op);
    if (op->kind == Kind::Unlock) return;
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
  }

  // Reports `read` and ends the operation.
  static void end(Op* op, StoreRead read) {
    op->report(std::move(read));
    Worker* self = op->worker;
    if (op->timer) {
      g_source_destroy(op->timer);
      g_source_unref(op->timer);
    }
    g_object_unref(op->cancellable);
    if (op->service) g_object_unref(op->service);
    self->pending.erase(op);
    delete op;
    if (self->stopping && self->pending.empty()) g_main_loop_quit(self->loop);
  }
  static void end(Op* op, StoreStatus status) { end(op, StoreRead{status, {}}); }

  // True (and the operation ended as failed) when a step answered with an error.
  static bool failed(Op* op, GError* error) {
    if (!error) return false;
    g_error_free(error);
    end(op, StoreStatus::Failed);
    return true;
  }

  static void on_service(GObject*, GAsyncResult* result, gpointer data) {
    auto* op = static_cast<Op*>(data);
    GError* error = nullptr;
    op->service = secret_service_open_finish(result, &error);
    if (failed(op, error)) return;
    op->worker->keep_service(op->service);
    run(op);
  }

  // The operation's steps on its session.
  static void run(Op* op) {
    switch (op->kind) {
      case Kind::Read:
      case Kind::Remove: {
        // Locked items are listed but never unlocked here: that would prompt.
        GHashTable* attributes = op->attributes();
        const auto flags = static_cast<SecretSearchFlags>(
            SECRET_SEARCH_ALL | (op->kind == Kind::Read ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE));
        secret_service_search(op->service, &kSchema, attributes, flags, op->cancellable, on_search, op);
        g_hash_table_unref(attributes);
        return;
      }
      case Kind::Write:
      case Kind::Unlock:
        secret_collection_for_alias(op->service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, op->cancellable,
                                    on_collection, op);
        return;
    }
  }

  // Read: the first item's secret. Remove: clears the items once none of them is locked.
  static void on_search(GObject*, GAsyncResult* result, gpointer data) {
    auto* op = static_cast<Op*>(data);
    GError* error = nullptr;
    GList* items = secret_service_search_finish(op->service, result, &error);
    if (failed(op, error)) return;
    bool locked = false;
    for (GList* each = items; each; each = each->next) locked |= secret_item_get_locked(SECRET_ITEM(each->data));
    StoreRead read{items ? StoreStatus::Done : StoreStatus::NotFound, {}};
    if (locked) {
      read.status = StoreStatus::Failed;
    } else if (items && op->kind == Kind::Read) {
      if (SecretValue* value = secret_item_get_secret(SECRET_ITEM(items->data))) {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        read.secret.assign(bytes, length);
        secret_value_unref(value);
      } else {
        read.status = StoreStatus::Failed;
      }
    }
    g_list_free_full(items, g_object_unref);
    if (op->kind == Kind::Remove && read.status == StoreStatus::Done) {
      GHashTable* attributes = op->attributes();
      secret_service_clear(op->service, &kSchema, attributes, op->cancellable, on_cleared, op);
      g_hash_table_unref(attributes);
      return;
    }
    end(op, std::move(read));
  }

  static void on_cleared(GObject*, GAsyncResult* result, gpointer data) {
    auto* op = static_cast<Op*>(data);
    GError* error = nullptr;
    const gboolean removed = secret_service_clear_finish(op->service, result, &error);
    if (failed(op, error)) return;
    end(op, removed ? StoreStatus::Done : StoreStatus::NotFound);
  }

  // The default collection. Write: stores into it only while it is there and unlocked (a missing or
  // locked one is "not now"). Unlock: asks the person to create or unlock it.
  static void on_collection(GObject*, GAsyncResult* result, gpointer data) {
    auto* op = static_cast<Op*>(data);
    GError* error = nullptr;
    SecretCollection* collection = secret_collection_for_alias_finish(result, &error);
    if (failed(op, error)) return;
    if (op->kind == Kind::Unlock) {
      if (!collection) {
        secret_collection_create(op->service, "Default keyring", SECRET_COLLECTION_DEFAULT,
                                 SECRET_COLLECTION_CREATE_NONE, op->cancellable, on_created, op);
      } else if (secret_collection_get_locked(collection)) {
        GList* objects = g_list_append(nullptr, collection);
        secret_service_unlock(op->service, objects, op->cancellable, on_unlocked, op);
        g_list_free(objects);
        g_object_unref(collection);
      } else {
        g_object_unref(collection);
        end(op, StoreStatus::Done);
      }
      return;
    }
    if (!collection || secret_collection_get_locked(collection)) {
      if (collection) g_object_unref(collection);
      end(op, StoreStatus::Failed);
      return;
    }
    GHashTable* attributes = op->attributes();
    SecretValue* value = secret_value_new(op->secret.data(), static_cast<gssize>(op->secret.size()), "text/plain");
    secret_item_create(collection, &kSchema, attributes, op->entry.target.c_str(), value, SECRET_ITEM_CREATE_REPLACE,
                       op->cancellable, on_created_item, op);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    g_object_unref(collection);
  }

  static void on_created_item(GObject*, GAsyncResult* result, gpointer data) {
    auto* op = static_cast<Op*>(data);
    GError* error = nullptr;
    SecretItem* item = secret_item_create_finish(result, &error);
    if (failed(op, error)) return;
    if (item) g_object_unref(item);
    end(op, item ? StoreStatus::Done : StoreStatus::Failed);
  }

  static void on_created(GObject*, GAsyncResult* result, gpointer data) {
    auto* op = static_cast<Op*>(data);
    GError* error = nullptr;
    SecretCollection* collection = secret_collection_create_finish(result, &error);
    if (failed(op, error)) return;
    const bool usable = collection && !secret_collection_get_locked(collection);
    if (collection) g_object_unref(collection);
    end(op, usable ? StoreStatus::Done : StoreStatus::Failed);
  }

  static void on_unlocked(GObject*, GAsyncResult* result, gpointer data) {
    auto* op = static_cast<Op*>(data);
    GError* error = nullptr;
    GList* unlocked = nullptr;
    const gint count = secret_service_unlock_finish(op->service, result, &unlocked, &error);
    g_list_free_full(unlocked, g_object_unref);
    if (failed(op, error)) return;
    end(op, count > 0 ? StoreStatus::Done : StoreStatus::Failed);
  }

  std::chrono::milliseconds timeout;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  std::set<Op*> pending;  // worker thread only
  bool stopping = false;  // worker thread only
  // The session the calls share, and the unique name of the daemon that opened it (worker thread only).
  SecretService* service = nullptr;
  std::string serviceOwner;
};

LibsecretStore::LibsecretStore(std::chrono::milliseconds timeout)
    : CredentialStore(timeout), worker_(std::make_unique<Worker>(timeout)) {}

LibsecretStore::~LibsecretStore() = default;

void LibsecretStore::read_impl(const StoreEntry& entry, std::function<void(StoreRead)> done) {
  auto* op = new Worker::Op{};
  op->kind = Worker::Kind::Read;
  op->entry = entry;
  op->readDone = std::move(done);
  worker_->start(op);
}

void LibsecretStore::write_impl(const StoreEntry& entry, const std::string& secret,
                                std::function<void(StoreStatus)> done) {
  auto* op = new Worker::Op{};
  op->kind = Worker::Kind::Write;
  op->entry = entry;
  op->secret = secret;
  op->statusDone = std::move(done);
  worker_->start(op);
}

void LibsecretStore::remove_impl(const StoreEntry& entry, std::function<void(StoreStatus)> done) {
  auto* op = new Worker::Op{};
  op->kind = Worker::Kind::Remove;
  op->entry = entry;
  op->statusDone = std::move(done);
  worker_->start(op);
}

void LibsecretStore::unlock_impl(std::function<void(StoreStatus)> done) {
  auto* op = new Worker::Op{};
  op->kind = Worker::Kind::Unlock;
  op->statusDone = std::move(done);
  worker_->start(op);
}

}  // namespace orv::keyring
