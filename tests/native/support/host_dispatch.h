#pragma once
// Calls a command the way the page does: JSON arguments through the dispatcher, with the host's
// own command table bound to the given services. Asynchronous commands run on their own thread.
#include <future>
#include <string_view>
#include <thread>

#include "lib/command_bindings.h"
#include "lib/dispatcher.h"

namespace orv::testing {

class HostDispatch {
 public:
  explicit HostDispatch(const HostServices& host)
      : dispatcher_(std::make_shared<const CommandBodies>(bind_command_bodies(host)),
                    [](std::function<void()> task) { std::thread(std::move(task)).detach(); }) {}

  // Starts the call; the future holds its one answer.
  std::future<CommandReply> start(std::string_view name, std::string_view args) const {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto answer = promise->get_future();
    auto payload = parse_command_payload(args);
    if (!payload) {
      promise->set_value(CommandReply::reject("test: bad payload " + std::string(args)));
      return answer;
    }
    if (!dispatcher_.dispatch_command(name, std::move(payload).value(),
                                      [promise](CommandReply reply) { promise->set_value(std::move(reply)); })) {
      promise->set_value(CommandReply::reject("test: not handled"));
    }
    return answer;
  }

  CommandReply call(std::string_view name, std::string_view args) const { return start(name, args).get(); }

 private:
  CommandDispatcher dispatcher_;
};

}  // namespace orv::testing
