#include "lib/dispatcher.h"

#include <exception>
#include <optional>
#include <utility>

#include "lib/command_args.h"

namespace orv {
namespace {

constexpr auto kReplace = nlohmann::json::error_handler_t::replace;

CommandReply to_reply(Result<void>&& result) {
  return result ? CommandReply::answer("null") : CommandReply::reject(result.error());
}
CommandReply to_reply(Result<std::uint64_t>&& result) {
  return result ? CommandReply::answer(std::to_string(result.value())) : CommandReply::reject(result.error());
}
CommandReply to_reply(Result<OptionalText>&& result) {
  if (!result) return CommandReply::reject(result.error());
  const OptionalText& text = result.value();
  return CommandReply::answer(text ? nlohmann::json(*text).dump(-1, ' ', false, kReplace) : "null");
}
CommandReply to_reply(Result<nlohmann::json>&& result) {
  return result ? CommandReply::answer(result.value().dump(-1, ' ', false, kReplace))
                : CommandReply::reject(result.error());
}
CommandReply to_reply(Result<nlohmann::ordered_json>&& result) {
  return result ? CommandReply::answer(result.value().dump(-1, ' ', false, kReplace))
                : CommandReply::reject(result.error());
}

// Runs `body` with the values of `args` once every argument was read; otherwise rejects with the
// first unusable argument's text in reading order.
template <class Body, class... Args>
CommandReply invoke(CommandId id, const Body& body, Result<Args>&&... args) {
  std::optional<std::string> firstFault;
  ((firstFault || args.ok() ? void() : void(firstFault = args.error())), ...);
  if (firstFault) return CommandReply::reject(std::move(*firstFault));
  if (!body) return CommandReply::reject("command " + std::string(command_name(id)) + " is not available in this build");
  return to_reply(body(std::move(args).value()...));
}

CommandReply run_unchecked(const CommandBodies& b, CommandId id, const CommandPayload& payload) {
  const ArgReader r(command_name(id), payload);
  using C = CommandId;
  switch (id) {
    case C::show_main_window: return invoke(id, b.show_main_window);
    case C::hide_quick_launcher: return invoke(id, b.hide_quick_launcher);
    case C::toggle_quick_launcher: return invoke(id, b.toggle_quick_launcher);
    case C::save_window_bounds: return invoke(id, b.save_window_bounds);
    case C::restore_window_bounds: return invoke(id, b.restore_window_bounds);
    case C::update_tray_status: {
      auto raw = r.required_struct("summary", "TrayAgentSummary");
      if (!raw) return CommandReply::reject(raw.error());
      auto summary = read_tray_agent_summary(raw.value(), r.repeated_key("summary"));
      if (!summary) return CommandReply::reject(r.reject("summary", summary.error()));
      return invoke(id, b.update_tray_status, std::move(summary));
    }
    case C::keyring_get: return invoke(id, b.keyring_get, r.text("service"), r.text("key"));
    case C::keyring_set: return invoke(id, b.keyring_set, r.text("service"), r.text("key"), r.text("value"));
    case C::keyring_delete: return invoke(id, b.keyring_delete, r.text("service"), r.text("key"));
    case C::read_file_chunk: return invoke(id, b.read_file_chunk, r.text("path"), r.u64("offset"), r.usize("length"));
    case C::write_file_chunk:
      return invoke(id, b.write_file_chunk, r.text("path"), r.u64("offset"), r.text("dataBase64"),
                    r.boolean("truncate"));
    case C::hash_file_sha256: return invoke(id, b.hash_file_sha256, r.text("path"));
    case C::capture_screenshot: return invoke(id, b.capture_screenshot, r.text("mode"));
    case C::detect_local_daruva: return invoke(id, b.detect_local_daruva);
    case C::issue_local_daruva_ticket: return invoke(id, b.issue_local_daruva_ticket, r.boolean("directOnly"));
    case C::save_artifact_file:
      return invoke(id, b.save_artifact_file, r.text("defaultName"), r.text("contentBase64"));
    case C::desktop_notify:
      return invoke(id, b.desktop_notify, r.text("title"), r.text("body"), r.optional_text("approvalId"));
    case C::audio_start: return invoke(id, b.audio_start, r.optional_struct("config", "EngineConfig"));
    case C::audio_stop: return invoke(id, b.audio_stop);
    case C::audio_set_muted: return invoke(id, b.audio_set_muted, r.boolean("muted"));
    case C::audio_set_ptt: return invoke(id, b.audio_set_ptt, r.boolean("active"));
    case C::audio_play_pcm24k: return invoke(id, b.audio_play_pcm24k, r.text("chunkId"), r.text("pcm16Base64"));
    case C::audio_flush_playback: return invoke(id, b.audio_flush_playback);
    case C::audio_list_devices: return invoke(id, b.audio_list_devices);
    case C::audio_select_devices:
      return invoke(id, b.audio_select_devices, r.optional_text("inputId"), r.optional_text("outputId"));
    case C::audio_loopback_test: return invoke(id, b.audio_loopback_test);
  }
  return CommandReply::reject("Command " + std::string(command_name(id)) + " not found");
}

}  // namespace

CommandReply run_command(const CommandBodies& bodies, CommandId id, const CommandPayload& payload) {
  // A body that throws instead of answering a failure still answers the call.
  try {
    return run_unchecked(bodies, id, payload);
  } catch (const std::exception& e) {
    return CommandReply::reject("command " + std::string(command_name(id)) + " failed: " + e.what());
  } catch (...) {
    return CommandReply::reject("command " + std::string(command_name(id)) + " failed");
  }
}

CommandDispatcher::CommandDispatcher(std::shared_ptr<const CommandBodies> bodies, TaskRunner runAsync)
    : bodies_(std::move(bodies)), runAsync_(std::move(runAsync)) {}

bool CommandDispatcher::dispatch_command(std::string_view name, CommandPayload payload, ReplySink reply) const {
  const std::optional<CommandId> id = find_command(name);
  if (!id) return false;
  if (!is_async_command(*id)) {
    reply(run_command(*bodies_, *id, payload));
    return true;
  }
  // The whole call moves into the task: arguments are read there, with the same texts.
  runAsync_([bodies = bodies_, id = *id, payload = std::move(payload), reply = std::move(reply)] {
    reply(run_command(*bodies, id, payload));
  });
  return true;
}

}  // namespace orv
