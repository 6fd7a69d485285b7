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

CommandDispatcher::CommandDispatcher(std::shared_ptr<const CommandBodies> bodies, TaskRunner runAsync)
    : bodies_(std::move(bodies)), runAsync_(std::move(runAsync)) {}

bool CommandDispatcher::dispatch_command(std::string_view name, CommandPayload payload, ReplySink reply) const {
  const CommandRow* command = find_command(name);
  if (!command) return false;
  if (command->thread == CommandThread::main) {
    reply(run_command(*bodies_, *command, payload));
    return true;
  }
  // The whole call moves into the task: arguments are read there, with the same texts.
  runAsync_([bodies = bodies_, command, payload = std::move(payload), reply = std::move(reply)] {
    reply(run_command(*bodies, *command, payload));
  });
  return true;
}

}  // namespace orv
