// Orv Desktop: the process entry. Chooses between the self-test and the application, has the
// application context built on a thread of its own, then runs the desktop application.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>

#include "context/app_context.h"
#include "lib/shell/desktop_app.h"
#include "self_test/self_test.h"

namespace {

// The "--self-test" branch: nothing of the application starts, no display or session bus is
// touched and no single-instance check is made, so it also runs beside a running instance.
int run_self_test_branch() {
  return orv::self_test::self_test_main(orv::self_test::default_probes(), std::cout, std::cerr);
}

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

struct ContextBuild {
  std::optional<orv::context::AppContext> context;
};

void* build_context(void* data) {
  auto* build = static_cast<ContextBuild*>(data);
  try {
    build->context.emplace(orv::context::app_context_thread(orv::context::embedded_asset_table()));
  } catch (const std::exception&) {
    // Reported by the waiting thread.
  }
  return nullptr;
}

// Builds the context on a thread with an 8 MiB stack and waits for it; ends the process with 101
// when that fails.
orv::context::AppContext build_context_or_exit() {
  ContextBuild build;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, build_context, &build);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    std::fprintf(stderr, "failed to spawn thread: unable to create thread with 8MiB stack: %s\n", std::strerror(error));
    std::exit(101);
  }
  pthread_setname_np(thread, "context-create");
  pthread_join(thread, nullptr);
  if (!build.context) {
    std::fputs("the generated GTK `Context` panicked during creation\n", stderr);
    std::exit(101);
  }
  return std::move(*build.context);
}

}  // namespace

int main(int argc, char** argv) {
  if (orv::self_test::wants_self_test(argc, argv)) return run_self_test_branch();
  const orv::context::AppContext app = build_context_or_exit();
  const int status = orv::shell::run_desktop(app, argc, argv);
  // The application's threads are not joined: the page's calls still running when the user quit
  // (keyring commands, an update check) and a worker waiting on the main loop go on until the
  // process ends, with the application's parts left alive for them. Returning from here would run
  // the libraries' exit handlers and the static destructors under those threads (OpenSSL freeing
  // its tables under a keyring command's hash ended the process with SIGSEGV), so the process ends
  // without them, once its output is written.
  std::fflush(nullptr);
  std::_Exit(status);
}
