#pragma once
// The native command dispatcher: recognises the 26 command names, reads and checks their
// arguments, runs the bodies and answers each call exactly once. Display-free: the window shell's
// bridge and the tests reach it the same way.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/command_bodies.h"
#include "lib/command_names.h"
#include "lib/command_payload.h"

namespace orv {

struct CommandReply {
  bool ok = true;
  std::string text;  // ok: the compact JSON answer; otherwise the rejection text

  static CommandReply answer(std::string json) { return {true, std::move(json)}; }
  static CommandReply reject(std::string message) { return {false, std::move(message)}; }
};

using ReplySink = std::function<void(CommandReply)>;
// Runs a task on a worker thread; used for the asynchronous commands.
using TaskRunner = std::function<void(std::function<void()>)>;

// Runs one command to completion on the calling thread: reads the arguments in order (the first
// unusable one rejects), runs the body and writes its answer. Never throws.
CommandReply run_command(const CommandBodies& bodies, CommandId id, const CommandPayload& payload);

class CommandDispatcher {
 public:
  CommandDispatcher(std::shared_ptr<const CommandBodies> bodies, TaskRunner runAsync);

  // False when the name is none of the 26 commands; nothing is answered then. Otherwise the reply
  // sink is called exactly once: before this returns for a synchronous command, from the worker
  // task for an asynchronous one (the sink itself carries the answer back to the main loop).
  bool dispatch_command(std::string_view name, CommandPayload payload, ReplySink reply) const;

 private:
  std::shared_ptr<const CommandBodies> bodies_;
  TaskRunner runAsync_;
};

}  // namespace orv
