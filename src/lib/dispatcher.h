#pragma once
// The native command dispatcher: finds the command's row in the table, runs its body on the row's
// thread and answers each call exactly once. Display-free: the window shell's bridge and the tests
// reach it the same way.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "lib/command_bodies.h"
#include "lib/command_payload.h"
#include "lib/command_table.h"

namespace orv {

using ReplySink = std::function<void(CommandReply)>;
// Runs a task on a worker thread; used for the commands whose row says so.
using TaskRunner = std::function<void(std::function<void()>)>;

// Runs one command to completion on the calling thread: reads the arguments in order (the first
// unusable one rejects), runs the body and writes its answer. Never throws.
CommandReply run_command(const CommandBodies& bodies, const CommandRow& command, const CommandPayload& payload);

class CommandDispatcher {
 public:
  CommandDispatcher(std::shared_ptr<const CommandBodies> bodies, TaskRunner runAsync);

  // False when the name is in no row of the command table; nothing is answered then. Otherwise the
  // reply sink is called exactly once: before this returns for a main-thread command, from the
  // worker task for the others (the sink itself carries the answer back to the main loop). The
  // serial commands run one after another, in the order they were dispatched.
  bool dispatch_command(std::string_view name, CommandPayload payload, ReplySink reply) const;

 private:
  struct SerialQueue;

  std::shared_ptr<const CommandBodies> bodies_;
  TaskRunner runAsync_;
  std::shared_ptr<SerialQueue> serial_;
};

}  // namespace orv
