/*
 * Binds each command name to a thread and to a small function that reads the arguments, runs the
 * body and turns its result into reply text. The row functions pass through invoke, which stops at
 * an unusable argument or an unbound body and otherwise lets the body's return type choose the
 * to_reply overload. The dispatcher finds a row by name and runs it on the thread the row names.
 */
#include "lib/command_table.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "lib/command_args.h"

namespace orv {
namespace {

// Invalid UTF-8 in an answer is written as U+FFFD. The JSON library's default handler would throw
// instead, and the call would end as a failure.
constexpr auto kReplace = nlohmann::json::error_handler_t::replace;

// A success that carries no value still needs a JSON answer, so the page gets null.
CommandReply to_reply(Result<void>&& result) {
  return result ? CommandReply::answer("null") : CommandReply::reject(result.error());
}
CommandReply to_reply(Result<bool>&& result) {
  if (!result) return CommandReply::reject(result.error());
  return CommandReply::answer(result.value() ? "true" : "false");
}
CommandReply to_reply(Result<std::uint64_t>&& result) {
  return result ? CommandReply::answer(std::to_string(result.value())) : CommandReply::reject(result.error());
}
// The text goes out unchanged, so the body must already have produced valid JSON.
CommandReply to_reply(Result<JsonText>&& result) {
  return result ? CommandReply::answer(std::move(result.value().text)) : CommandReply::reject(result.error());
}
// A missing text becomes null without quotes, while a present one is quoted and escaped by dump.
// The text "null" therefore arrives as a string and cannot be mistaken for a missing one.
CommandReply to_reply(Result<OptionalText>&& result) {
  if (!result) return CommandReply::reject(result.error());
  const OptionalText& text = result.value();
  return CommandReply::answer(text ? nlohmann::json(*text).dump(-1, ' ', false, kReplace) : "null");
}
// Serves the result types that have no overload of their own, since an exact non-template overload
// wins over this one. An indent of -1 keeps the answer on one line, and false leaves non-ASCII
// characters unescaped.
template <class Json>
CommandReply to_reply(Result<Json>&& result) {
  return result ? CommandReply::answer(result.value().dump(-1, ' ', false, kReplace))
                : CommandReply::reject(result.error());
}

// Runs `body` with the values of `args` once every argument was read; otherwise rejects with the
// first unusable argument's text in reading order.
template <class Body, class... Args>
CommandReply invoke(const ArgReader& r, const Body& body, Result<Args>&&... args) {
  // The caller has read all the arguments by now, in an order the language leaves open. The fold
  // goes through them from left to right and keeps the first fault, so if both service and key of
  // keyring_get are unusable, the rejection is about service.
  std::optional<std::string> firstFault;
  ((firstFault || args.ok() ? void() : void(firstFault = args.error())), ...);
  if (firstFault) return CommandReply::reject(std::move(*firstFault));
  // Checked after the arguments, so a call with a bad argument is told about that even when the
  // body is not bound.
  if (!body) return CommandReply::reject("command " + std::string(r.command()) + " is not available in this build");
  // The values are moved into the body, so the args must not be used after this.
  return to_reply(body(std::move(args).value()...));
}

// Reads in two steps because the fields can only be read once the argument itself is usable. A key
// repeated inside the summary has to be passed in separately, since the parsed object keeps one
// value per key. A field's fault is wrapped with the argument's name here, so invoke receives a
// summary that is already good and only checks the slot.
CommandReply update_tray_status(const CommandBodies& b, const ArgReader& r) {
  auto raw = r.required_struct("summary", "TrayAgentSummary");
  if (!raw) return CommandReply::reject(raw.error());
  auto summary = read_tray_agent_summary(raw.value(), r.repeated_key("summary"));
  if (!summary) return CommandReply::reject(r.reject("summary", summary.error()));
  return invoke(r, b.update_tray_status, std::move(summary));
}

using B = const CommandBodies&;
using R = const ArgReader&;
constexpr CommandThread kMain = CommandThread::main;
constexpr CommandThread kWorker = CommandThread::worker;
constexpr CommandThread kSerial = CommandThread::serial;

// The lambdas capture nothing, which lets them convert to the plain function pointer in
// CommandRow. The order of the reads in a row is both the body's parameter order and the order in
// which faults are reported, so changing it changes both.
constexpr CommandRow kCommands[] = {
    // Windows and tray.
    {"show_main_window", kMain, [](B b, R r) { return invoke(r, b.show_main_window); }},
    {"hide_quick_launcher", kMain, [](B b, R r) { return invoke(r, b.hide_quick_launcher); }},
    {"toggle_quick_launcher", kMain, [](B b, R r) { return invoke(r, b.toggle_quick_launcher); }},
    {"save_window_bounds", kMain, [](B b, R r) { return invoke(r, b.save_window_bounds); }},
    {"restore_window_bounds", kMain, [](B b, R r) { return invoke(r, b.restore_window_bounds); }},
    {"save_window_background", kMain, [](B b, R r) { return invoke(r, b.save_window_background, r.text("color")); }},
    {"update_tray_status", kMain, update_tray_status},
    // Credential vault: the credential store may take up to its time-out to answer.
    {"keyring_get", kSerial, [](B b, R r) { return invoke(r, b.keyring_get, r.text("service"), r.text("key")); }},
    {"keyring_set", kSerial,
     [](B b, R r) { return invoke(r, b.keyring_set, r.text("service"), r.text("key"), r.text("value")); }},
    {"keyring_delete", kSerial, [](B b, R r) { return invoke(r, b.keyring_delete, r.text("service"), r.text("key")); }},
    {"keyring_key_on_disk", kSerial, [](B b, R r) { return invoke(r, b.keyring_key_on_disk); }},
    // Waits for the person at a prompt: off the serial queue, so secrets stay readable meanwhile.
    {"keyring_unlock", kWorker, [](B b, R r) { return invoke(r, b.keyring_unlock); }},
    // Chunked files.
    {"read_file_chunk", kMain,
     [](B b, R r) { return invoke(r, b.read_file_chunk, r.text("path"), r.u64("offset"), r.usize("length")); }},
    {"write_file_chunk", kMain,
     [](B b, R r) {
       return invoke(r, b.write_file_chunk, r.text("path"), r.u64("offset"), r.text_view("dataBase64"),
                     r.boolean("truncate"));
     }},
    {"hash_file_sha256", kMain, [](B b, R r) { return invoke(r, b.hash_file_sha256, r.text("path")); }},
    {"list_folder_files", kWorker, [](B b, R r) { return invoke(r, b.list_folder_files, r.text("path")); }},
    // Screenshot, local agent, artifacts, notification.
    {"capture_screenshot", kWorker, [](B b, R r) { return invoke(r, b.capture_screenshot, r.text("mode")); }},
    {"detect_local_daruva", kMain, [](B b, R r) { return invoke(r, b.detect_local_daruva); }},
    {"issue_local_daruva_ticket", kWorker,
     [](B b, R r) { return invoke(r, b.issue_local_daruva_ticket, r.boolean("directOnly")); }},
    {"save_artifact_file", kWorker,
     [](B b, R r) { return invoke(r, b.save_artifact_file, r.text("defaultName"), r.text("contentBase64")); }},
    {"desktop_notify", kMain,
     [](B b, R r) {
       return invoke(r, b.desktop_notify, r.text("title"), r.text("body"), r.optional_text("approvalId"));
     }},
    // Audio.
    {"audio_start", kMain,
     [](B b, R r) { return invoke(r, b.audio_start, r.optional_struct("config", "EngineConfig")); }},
    {"audio_stop", kMain, [](B b, R r) { return invoke(r, b.audio_stop); }},
    {"audio_set_muted", kMain, [](B b, R r) { return invoke(r, b.audio_set_muted, r.boolean("muted")); }},
    {"audio_set_ptt", kMain, [](B b, R r) { return invoke(r, b.audio_set_ptt, r.boolean("active")); }},
    {"audio_play_pcm24k", kMain,
     [](B b, R r) { return invoke(r, b.audio_play_pcm24k, r.text("chunkId"), r.text("pcm16Base64")); }},
    {"audio_flush_playback", kMain, [](B b, R r) { return invoke(r, b.audio_flush_playback); }},
    {"audio_list_devices", kMain, [](B b, R r) { return invoke(r, b.audio_list_devices); }},
    {"audio_select_devices", kMain,
     [](B b, R r) {
       return invoke(r, b.audio_select_devices, r.optional_text("inputId"), r.optional_text("outputId"));
     }},
    {"audio_loopback_test", kMain, [](B b, R r) { return invoke(r, b.audio_loopback_test); }},
    // Host services that block: the update check fetches over the network. Its options are unused.
    {"plugin:updater|check", kWorker, [](B b, R r) { return invoke(r, b.updater_check); }},
};

}  // namespace

// The rows have static storage, so the span and pointers to its rows stay valid for the whole run.
// The dispatcher relies on this when it carries a row pointer into a task that runs later.
std::span<const CommandRow> command_table() { return kCommands; }

// Scans from the top and takes the first match, so a second row with the same name would never
// run. Host services are listed under their full key: "plugin:updater|check" is found,
// "updater|check" is not.
const CommandRow* find_command(std::string_view name) {
  const auto* row =
      std::find_if(std::begin(kCommands), std::end(kCommands), [name](const CommandRow& r) { return r.name == name; });
  return row == std::end(kCommands) ? nullptr : row;
}

}  // namespace orv
