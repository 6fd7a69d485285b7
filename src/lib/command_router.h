#pragma once
// The command bridge's routing of one call from a page: admission by the permission set, the
// host-service ("plugin:") commands, and the program's own commands through the dispatcher.
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "lib/dispatcher.h"

namespace orv {

// Admission of a command key for a page: the key, the calling window's label and whether the page
// is served from the local origin. Refusal text: "Command {key} not allowed by ACL".
using AccessCheck = std::function<Result<void>(std::string_view key, std::string_view windowLabel, bool localPage)>;

// Answers an admitted "plugin:" call; false when this host does not provide the command.
using PluginCommandHandler = std::function<bool(std::string_view key, std::string_view windowLabel,
                                                const CommandPayload& payload, const ReplySink& reply)>;

// Admits only the program's own commands, and only from the local origin: what holds until the
// permission set is wired in.
Result<void> admit_local_own_commands(std::string_view key, std::string_view windowLabel, bool localPage);

class CommandRouter {
 public:
  CommandRouter(CommandDispatcher dispatcher, AccessCheck access, PluginCommandHandler plugins);

  // Routes one call; `reply` is called exactly once (later for the asynchronous commands).
  // `origin` is the calling page's origin, e.g. "orv-app://localhost".
  void route(std::string_view windowLabel, std::string_view origin, std::string_view name, CommandPayload payload,
             ReplySink reply) const;

  // The same with the arguments as JSON text; malformed text rejects with the parser's message.
  void dispatch(std::string_view windowLabel, std::string_view origin, std::string_view name, std::string_view argsJson,
                ReplySink reply) const;

 private:
  CommandDispatcher dispatcher_;
  AccessCheck access_;
  PluginCommandHandler plugins_;
};

}  // namespace orv
