#include "lib/dispatcher.h"

#include <exception>
#include <string>
#include <utility>

#include "lib/command_args.h"

namespace orv {

CommandReply run_command(const CommandBodies& bodies, const CommandRow& command, const CommandPayload& payload) {
  // A body that throws instead of answering a failure still answers the call.
  try {
    return command.run(bodies, ArgReader(command.name, payload));
  } catch (const std::exception& e) {
    return CommandReply::reject("command " + std::string(command.name) + " failed: " + e.what());
  } catch (...) {
    return CommandReply::reject("command " + std::string(command.name) + " failed");
  }
}

// The serial commands' calls not yet run. While one worker task drains them, new calls only queue.
struct CommandDispatcher::SerialQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> calls;
  bool draining = false;

  // Queues a call; true when the caller must start the draining task.
  bool push(std::function<void()> call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
    return !std::exchange(draining, true);
  }
  void drain() {
    for (;;) {
      std::function<void()> call;
      {
        std::lock_guard lock(mutex);
        if (calls.empty()) {
          draining = false;
          return;
        }
        call = std::move(calls.front());
        calls.pop_front();
      }
      call();
    }
  }
};

CommandDispatcher::CommandDispatcher(std::shared_ptr<const CommandBodies> bodies, TaskRunner runAsync)
    : bodies_(std::move(bodies)), runAsync_(std::move(runAsync)), serial_(std::make_shared<SerialQueue>()) {}

bool CommandDispatcher::dispatch_command(std::string_view name, CommandPayload payload, ReplySink reply) const {
  const CommandRow* command = find_command(name);
  if (!command) return false;
  if (command->thread == CommandThread::main) {
    reply(run_command(*bodies_, *command, payload));
    return true;
  }
  // The whole call moves into the task: arguments are read there, with the same texts.
  auto call = [bodies = bodies_, command, payload = std::move(payload), reply = std::move(reply)] {
    reply(run_command(*bodies, *command, payload));
  };
  if (command->thread == CommandThread::worker) {
    runAsync_(std::move(call));
  } else if (serial_->push(std::move(call))) {
    runAsync_([queue = serial_] { queue->drain(); });
  }
  return true;
}

}  // namespace orv
