/*
 * Takes a page's call through admission and then hands it to the plugin handler or the dispatcher,
 * turning each refusal along the way into a rejected reply. The JSON entry point parses the
 * arguments first and then joins the same route, so malformed text is answered before admission is
 * looked at.
 */
#include "lib/command_router.h"

#include "lib/local_origin.h"

namespace orv {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

std::string command_text(std::string_view key, std::string_view tail) {
  std::string text = "Command ";
  return text.append(key).append(tail);
}

}  // namespace

std::string_view origin_of(std::string_view uri) {
  const std::size_t schemeEnd = uri.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) return {};
  const std::size_t hostEnd = uri.find_first_of("/?#", schemeEnd + 3);
  return uri.substr(0, hostEnd);
}

Result<void> admit_local_own_commands(std::string_view key, std::string_view, bool localPage) {
  if (!localPage || key.starts_with(kPluginPrefix)) return fail(command_text(key, " not allowed by ACL"));
  return {};
}

CommandRouter::CommandRouter(CommandDispatcher dispatcher, AccessCheck access, PluginCommandHandler plugins)
    : dispatcher_(std::move(dispatcher)), access_(std::move(access)), plugins_(std::move(plugins)) {}

void CommandRouter::route(std::string_view windowLabel, std::string_view origin, std::string_view name,
                          CommandPayload payload, ReplySink reply) const {
  const bool localPage = origin == kLocalOrigin;
  // An empty access_ falls back to the built-in rule, which refuses every "plugin:" name, even one
  // that has a row in the table.
  if (auto admitted =
          access_ ? access_(name, windowLabel, localPage) : admit_local_own_commands(name, windowLabel, localPage);
      !admitted) {
    reply(CommandReply::reject(admitted.error()));
    return;
  }
  // Host services with a row in the command table (those that block) go through the dispatcher
  // like the program's own commands; the shell answers the others.
  if (name.starts_with(kPluginPrefix) && !find_command(name)) {
    // The handler must not have used reply when it returns false, because the rejection below
    // would then be a second answer.
    if (!plugins_ || !plugins_(name, windowLabel, payload, reply))
      reply(CommandReply::reject(command_text(name, " is not provided by this host")));
    return;
  }
  // Copied beforehand because reply is moved into the dispatcher, which returns false without
  // having answered an unknown name.
  ReplySink notFound = reply;
  if (!dispatcher_.dispatch_command(name, std::move(payload), std::move(reply)))
    notFound(CommandReply::reject(command_text(name, " not found")));
}

void CommandRouter::dispatch(std::string_view windowLabel, std::string_view origin, std::string_view name,
                             std::string_view argsJson, ReplySink reply) const {
  auto payload = parse_command_payload(argsJson);
  if (!payload) {
    reply(CommandReply::reject(payload.error()));
    return;
  }
  route(windowLabel, origin, name, std::move(payload.value()), std::move(reply));
}

}  // namespace orv
