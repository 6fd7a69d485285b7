#pragma once
// The host's commands, one row each: the name the page calls, the thread the body runs on, and how
// the arguments are read and handed to the body. The name lookup, the dispatcher and the bindings'
// body slots (CommandBodies) are reached through this table only: a new command is one row here
// and one slot in CommandBodies. The page's map of the commands (`HostCommands` in
// ui/connection/platform/hostTypes.ts) is checked against these rows, name by name and argument by argument,
// by tests/ui/connection/hostCommandTable.test.ts, which reads each argument from its ArgReader call.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/command_bodies.h"

namespace orv {

class ArgReader;

struct CommandReply {
  bool ok = true;
  std::string text;  // ok: the compact JSON answer; otherwise the rejection text

  static CommandReply answer(std::string json) { return {true, std::move(json)}; }
  static CommandReply reject(std::string message) { return {false, std::move(message)}; }
};

// Where a body runs: on the main thread; on a worker thread because it may block; or on a worker
// thread one call at a time in the order the calls came (`serial`: bodies that may block and whose
// calls depend on each other's order, as a keyring write and the read after it).
enum class CommandThread : std::uint8_t { main, worker, serial };

struct CommandRow {
  std::string_view name;
  CommandThread thread;
  // Reads the arguments in order (the first unusable one rejects), runs the body from its slot and
  // writes the answer. A body that is not bound rejects with "command {name} is not available in
  // this build".
  CommandReply (*run)(const CommandBodies& bodies, const ArgReader& args);
};

std::span<const CommandRow> command_table();

// The row of the command with exactly this name (byte for byte), or null. Allocates nothing.
const CommandRow* find_command(std::string_view name);

}  // namespace orv
