/*
 * Drives commands by name and JSON text through the router and dispatcher down to recording
 * bodies, and checks the reply text along with what the bodies were given. The router first asks
 * an access check, then sends plugin commands to a handler and others to the dispatcher, which
 * reads the arguments and runs the body. Slow commands go to a runner that the tests supply, so a
 * test decides when each task runs and can look at the state before it does. Reply and error texts
 * are compared whole, because the page sees them as they are.
 */
#include "lib/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "lib/command_args.h"
#include "lib/command_router.h"
#include "lib/local_origin.h"

namespace orv {
namespace {

// The quotes keep an absent value apart from a text that reads "none".
std::string opt(const OptionalText& t) { return t ? "\"" + *t + "\"" : "none"; }

// Bodies that record how they were called and answer fixed values.
std::shared_ptr<CommandBodies> recording_bodies(std::vector<std::string>& log) {
  // The closures refer to the caller's log, which therefore has to outlive the returned bodies.
  // Bodies not set here stay empty, which is how audio_set_ptt comes to answer that it is not
  // available.
  auto b = std::make_shared<CommandBodies>();
  auto note = [&log](std::string entry) { log.push_back(std::move(entry)); };
  b->show_main_window = [note] {
    note("show_main_window");
    return Result<void>();
  };
  b->hide_quick_launcher = [note] {
    note("hide_quick_launcher");
    return Result<void>();
  };
  b->toggle_quick_launcher = [note] {
    note("toggle_quick_launcher");
    return Result<void>();
  };
  // One of two plain failures here; its text must reach the reply without any wrapping, unlike
  // that of a thrown exception.
  b->save_window_bounds = [] { return Result<void>(fail("missing window main")); };
  b->restore_window_bounds = [note] {
    note("restore_window_bounds");
    return Result<void>();
  };
  b->update_tray_status = [note](const TrayAgentSummary& s) {
    note("tray " + tray_status_text(s));
    return Result<void>();
  };
  // Covers both outcomes of a lookup: the key "missing" gives an absent value, answered as null,
  // and other keys give a text with a quote in it, which the reply has to escape.
  b->keyring_get = [note](const std::string& service, const std::string& key) -> Result<OptionalText> {
    note("keyring_get " + service + " " + key);
    if (key == "missing") return OptionalText();
    return OptionalText("se\"cret");
  };
  b->keyring_set = [note](const std::string& s, const std::string& k, const std::string& v) {
    note("keyring_set " + s + " " + k + " " + v);
    return Result<void>();
  };
  b->read_file_chunk = [note](const std::string& path, std::uint64_t offset, std::size_t length) {
    note("read " + path + " " + std::to_string(offset) + " " + std::to_string(length));
    // This result is already JSON text, so it has to appear in the reply as it stands and not as a
    // quoted string.
    return Result<JsonText>(JsonText{R"({"bytesRead":3,"dataBase64":"YWJj","eof":true,"totalSize":3})"});
  };
  b->write_file_chunk = [note](const std::string& path, std::uint64_t offset, std::string_view data, bool truncate) {
    note("write " + path + " " + std::to_string(offset) + " " + std::string(data) + (truncate ? " truncate" : ""));
    // The highest 64-bit value shows that the count is written as an unsigned integer and is
    // neither rounded nor turned negative.
    return Result<std::uint64_t>(18446744073709551615ull);
  };
  b->capture_screenshot = [note](const std::string& mode) {
    note("capture " + mode);
    // A reported failure of this kind is still a successful reply. The plain JSON type sorts its
    // keys, so "error" comes out before "ok" although it is added second.
    return Result<nlohmann::json>(nlohmann::json{{"ok", false}, {"error", "Unknown screenshot mode"}});
  };
  b->detect_local_daruva = [] { return Result<nlohmann::json>(nlohmann::json{{"found", false}}); };
  b->save_artifact_file = [](const std::string&, const std::string&) { return Result<OptionalText>(OptionalText()); };
  b->desktop_notify = [note](const std::string& title, const std::string& body, const OptionalText& approval) {
    note("notify " + title + " " + body + " " + opt(approval));
    return Result<void>();
  };
  b->audio_start = [note](const std::optional<nlohmann::json>& config) {
    note("audio_start " + (config ? config->dump() : std::string("none")));
    return Result<void>();
  };
  b->audio_stop = [note] {
    note("audio_stop");
    return Result<void>();
  };
  b->audio_set_muted = [note](bool m) {
    note(std::string("muted ") + (m ? "true" : "false"));
    return Result<void>();
  };
  b->audio_play_pcm24k = [](const std::string&, const std::string&) {
    return Result<std::uint64_t>(fail("engine stopped"));
  };
  b->audio_list_devices = [] {
    // The ordered type writes keys in the order they are added, so the lines below fix the layout
    // of the reply.
    nlohmann::ordered_json list;
    list["inputs"] = nlohmann::json::array();
    list["outputs"] = nlohmann::json::array();
    list["selectedInputId"] = nullptr;
    list["selectedOutputId"] = "b";
    return Result<nlohmann::ordered_json>(list);
  };
  b->audio_select_devices = [note](const OptionalText& in, const OptionalText& out) {
    note("select " + opt(in) + " " + opt(out));
    return Result<void>();
  };
  // Throws instead of returning a failure: the dispatcher has to catch it and answer "command
  // audio_loopback_test failed: boom", or the exception would escape through the task.
  b->audio_loopback_test = []() -> Result<nlohmann::json> { throw std::runtime_error("boom"); };
  return b;
}

// A router wired to recording bodies, with no plugin handler and a runner that only collects
// tasks. The log and the queue are declared before the router so that they outlive the closures
// referring to them. The runner holds this, so a Fixture must stay where it was built.
struct Fixture {
  std::vector<std::string> log;
  std::vector<std::function<void()>> queued;  // tasks handed to the worker runner
  CommandRouter router{
      CommandDispatcher(recording_bodies(log), [this](std::function<void()> t) { queued.push_back(std::move(t)); }),
      admit_local_own_commands, nullptr};

  // Calls a command from the main window's local page and runs any worker task inline.
  CommandReply call(std::string_view name, std::string_view args, std::string_view origin = kLocalOrigin) {
    std::vector<CommandReply> replies;
    router.dispatch("main", origin, name, args, [&](CommandReply r) { replies.push_back(std::move(r)); });
    // Commands that answer on the calling thread have replied by now and leave nothing queued. A
    // task must not queue another one here, since growing the vector would invalidate the loop.
    for (auto& task : queued) task();
    queued.clear();
    EXPECT_EQ(replies.size(), 1u) << name;
    return replies.empty() ? CommandReply::reject("<no reply>") : replies[0];
  }
};

// One command call and the whole reply expected for it; text is the JSON answer when ok is true
// and the plain error message otherwise.
struct Case {
  const char* name;
  const char* args;
  bool ok;
  const char* text;
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // A fresh fixture for each row keeps the log and queue of one call away from the next.
    Fixture f;
    const CommandReply reply = f.call(c.name, c.args);
    EXPECT_EQ(reply.ok, c.ok) << c.name << " " << c.args << " -> " << reply.text;
    EXPECT_EQ(reply.text, c.text) << c.name << " " << c.args;
  }
}

// An absent result and a void one both answer null, strings are quoted and escaped, and JSON
// values are written compactly. Rejections carry their text unquoted. The audio_set_ptt row has
// valid arguments but no body behind it.
TEST(Dispatcher, AnswersInTheirJsonForms) {
  run_cases({
      {"show_main_window", "{}", true, "null"},
      {"keyring_get", R"({"service":"orv","key":"k"})", true, R"("se\"cret")"},
      {"keyring_get", R"({"service":"orv","key":"missing"})", true, "null"},
      {"read_file_chunk", R"({"path":"a","offset":0,"length":3})", true,
       R"({"bytesRead":3,"dataBase64":"YWJj","eof":true,"totalSize":3})"},
      {"write_file_chunk", R"({"path":"a","offset":18446744073709551615,"dataBase64":"","truncate":false})", true,
       "18446744073709551615"},
      {"audio_list_devices", "{}", true, R"({"inputs":[],"outputs":[],"selectedInputId":null,"selectedOutputId":"b"})"},
      {"capture_screenshot", R"({"mode":"region"})", true, R"({"error":"Unknown screenshot mode","ok":false})"},
      {"save_artifact_file", R"({"defaultName":"a.txt","contentBase64":""})", true, "null"},
      {"save_window_bounds", "{}", false, "missing window main"},
      {"audio_play_pcm24k", R"({"chunkId":"c","pcm16Base64":"AAA="})", false, "engine stopped"},
      {"audio_loopback_test", "{}", false, "command audio_loopback_test failed: boom"},
      {"audio_set_ptt", R"({"active":true})", false, "command audio_set_ptt is not available in this build"},
  });
}

// Arguments are read in a fixed order and the first bad one is reported: with a list for "service"
// and an object for "key", the message names service. A wrong kind is an "invalid type", while an
// integer out of range, such as -1 for u64, is an "invalid value". 5.0 and 1e3 are refused as
// floating point although they are whole numbers, and so is 18446744073709551616, which is one
// above the 64-bit limit and parses as a double. issue_local_daruva_ticket has no body here, yet
// its bad argument is what gets reported.
TEST(Dispatcher, RejectsUnusableArgumentsWithTheirTexts) {
  run_cases({
      {"capture_screenshot", "{}", false,
       "invalid args `mode` for command `capture_screenshot`: command capture_screenshot missing required key mode"},
      {"write_file_chunk", R"({"path":"a","offset":0,"dataBase64":"","truncate":1})", false,
       "invalid args `truncate` for command `write_file_chunk`: invalid type: integer `1`, expected a boolean"},
      {"write_file_chunk", R"({"path":"a","offset":-1,"dataBase64":"","truncate":true})", false,
       "invalid args `offset` for command `write_file_chunk`: invalid value: integer `-1`, expected u64"},
      {"write_file_chunk", R"({"path":"a","offset":5.0,"dataBase64":"","truncate":true})", false,
       "invalid args `offset` for command `write_file_chunk`: invalid type: floating point `5.0`, expected u64"},
      {"write_file_chunk", R"({"path":"a","offset":1e3,"dataBase64":"","truncate":true})", false,
       "invalid args `offset` for command `write_file_chunk`: invalid type: floating point `1000.0`, expected u64"},
      {"write_file_chunk", R"({"path":"a","offset":0,"dataBase64":""})", false,
       "invalid args `truncate` for command `write_file_chunk`: command write_file_chunk missing required key truncate"},
      {"read_file_chunk", R"({"path":null,"offset":0,"length":1})", false,
       "invalid args `path` for command `read_file_chunk`: invalid type: null, expected a string"},
      {"read_file_chunk", R"({"path":"p","offset":0,"length":-2})", false,
       "invalid args `length` for command `read_file_chunk`: invalid value: integer `-2`, expected usize"},
      {"read_file_chunk", R"({"path":"p","offset":0,"length":"3"})", false,
       "invalid args `length` for command `read_file_chunk`: invalid type: string \"3\", expected usize"},
      {"read_file_chunk", R"({"path":"p","offset":0,"length":18446744073709551616})", false,
       "invalid args `length` for command `read_file_chunk`: invalid type: floating point `18446744073709551616.0`, expected usize"},
      {"keyring_set", R"({"key":"k"})", false,
       "invalid args `service` for command `keyring_set`: command keyring_set missing required key service"},
      {"keyring_get", R"({"service":["x"],"key":{}})", false,
       "invalid args `service` for command `keyring_get`: invalid type: sequence, expected a string"},
      {"keyring_get", R"({"service":"s","key":{}})", false,
       "invalid args `key` for command `keyring_get`: invalid type: map, expected a string"},
      {"desktop_notify", R"({"title":"t","body":true})", false,
       "invalid args `body` for command `desktop_notify`: invalid type: boolean `true`, expected a string"},
      {"desktop_notify", R"({"title":"t","body":"b","approvalId":7})", false,
       "invalid args `approvalId` for command `desktop_notify`: invalid type: integer `7`, expected a string"},
      {"issue_local_daruva_ticket", R"({"directOnly":"yes"})", false,
       "invalid args `directOnly` for command `issue_local_daruva_ticket`: invalid type: string \"yes\", expected a boolean"},
      {"audio_select_devices", R"({"inputId":5})", false,
       "invalid args `inputId` for command `audio_select_devices`: invalid type: integer `5`, expected a string"},
      {"audio_start", R"({"config":1})", false,
       "invalid args `config` for command `audio_start`: invalid type: integer `1`, expected struct EngineConfig"},
      {"audio_start", R"({"config":"hands-free"})", false,
       "invalid args `config` for command `audio_start`: invalid type: string \"hands-free\", expected struct EngineConfig"},
      {"audio_start", R"({"config":{"mode":"a","mode":"b"}})", false,
       "invalid args `config` for command `audio_start`: duplicate field `mode`"},
      {"audio_set_muted", R"({"muted":null})", false,
       "invalid args `muted` for command `audio_set_muted`: invalid type: null, expected a boolean"},
  });
}

TEST(Dispatcher, DescribesStringsWithEscapes) {
  Fixture f;
  const CommandReply reply = f.call("audio_set_muted", R"({"muted":"a\"b\\c\nd\u0001\t"})");
  EXPECT_EQ(
      reply.text,
      "invalid args `muted` for command `audio_set_muted`: invalid type: string \"a\\\"b\\\\c\\nd\\u{1}\\t\", expected a boolean");
}

TEST(Dispatcher, PassesArgumentsToBodies) {
  Fixture f;
  // The unknown key "extra" is ignored.
  EXPECT_TRUE(f.call("read_file_chunk", R"({"path":"ä/b","offset":7,"length":9,"extra":1})").ok);
  // An optional argument left out and one given as null reach the body alike, as absent.
  EXPECT_TRUE(f.call("desktop_notify", R"({"title":"T","body":"B"})").ok);
  EXPECT_TRUE(f.call("desktop_notify", R"({"title":"T","body":"B","approvalId":null})").ok);
  EXPECT_TRUE(f.call("desktop_notify", R"({"title":"T","body":"B","approvalId":"a1"})").ok);
  EXPECT_TRUE(f.call("audio_start", "{}").ok);
  EXPECT_TRUE(f.call("audio_start", R"({"config":null})").ok);
  EXPECT_TRUE(f.call("audio_start", R"({"config":{"mode":"push-to-talk"}})").ok);
  // The config may be an object or a list; either is passed on unchanged, with its values left for
  // the body to judge.
  EXPECT_TRUE(f.call("audio_start", R"({"config":["hands-free",true,40]})").ok);
  EXPECT_TRUE(f.call("audio_select_devices", R"({"inputId":null,"outputId":null})").ok);
  EXPECT_TRUE(f.call("audio_select_devices", R"({"outputId":"o"})").ok);
  // A payload that is no object holds no keys, so both optional arguments are absent and the call
  // still succeeds.
  EXPECT_TRUE(f.call("audio_select_devices", "[1,2]").ok);
  EXPECT_TRUE(f.call("audio_select_devices", "\"text\"").ok);
  EXPECT_EQ(f.log, (std::vector<std::string>{
                       "read ä/b 7 9",
                       "notify T B none",
                       "notify T B none",
                       "notify T B \"a1\"",
                       "audio_start none",
                       "audio_start none",
                       R"(audio_start {"mode":"push-to-talk"})",
                       R"(audio_start ["hands-free",true,40])",
                       "select none none",
                       "select none \"o\"",
                       "select none none",
                       "select none none",
                   }));
}

// Required arguments are reported missing, as they would be for {}, and commands without arguments
// do not mind what the payload is.
TEST(Dispatcher, PayloadThatIsNoObjectCountsAsAbsentKeys) {
  run_cases({
      {"keyring_get", "[\"orv\",\"k\"]", false,
       "invalid args `service` for command `keyring_get`: command keyring_get missing required key service"},
      {"capture_screenshot", "\"full\"", false,
       "invalid args `mode` for command `capture_screenshot`: command capture_screenshot missing required key mode"},
      {"audio_stop", "[1]", true, "null"},
      {"detect_local_daruva", "null", true, R"({"found":false})"},
  });
}

// Unlike a list or a string, a bytes payload fails even optional arguments: audio_start accepts
// "[1]"-like payloads as having no config but refuses this one.
TEST(Dispatcher, BytesPayloadRejectsEveryArgumentButNoArgumentCommandsWork) {
  std::vector<std::string> log;
  // The runner executes its task at once, so the reply is there when dispatch_command returns,
  // also for capture_screenshot, which otherwise waits for a worker.
  CommandDispatcher dispatcher(recording_bodies(log), [](std::function<void()> t) { t(); });
  auto call = [&](std::string_view name) {
    CommandReply out;
    EXPECT_TRUE(dispatcher.dispatch_command(name, CommandPayload::from_bytes(), [&](CommandReply r) { out = r; }));
    return out;
  };
  EXPECT_EQ(call("audio_stop").text, "null");
  EXPECT_EQ(call("detect_local_daruva").text, R"({"found":false})");
  EXPECT_EQ(call("audio_select_devices").text,
            "invalid args `inputId` for command `audio_select_devices`: command audio_select_devices expected a value "
            "for key inputId but the IPC call used a bytes payload");
  EXPECT_EQ(call("audio_start").text,
            "invalid args `config` for command `audio_start`: command audio_start expected a value for key config but "
            "the IPC call used a bytes payload");
  EXPECT_EQ(call("capture_screenshot").text,
            "invalid args `mode` for command `capture_screenshot`: command capture_screenshot expected a value for key "
            "mode but the IPC call used a bytes payload");
}

// The summary is read from an object or from a list of exactly three counts. In an object, unknown
// fields such as pendingApprovals are ignored, while missing and repeated ones are errors. The
// counts are 32-bit: 4294967295 passes and 4294967296 does not.
TEST(Dispatcher, TrayAgentSummaryReader) {
  run_cases({
      {"update_tray_status",
       R"({"summary":{"onlineCount":2,"totalCount":3,"unreadCount":0,"pendingApprovals":1,"liveCallActive":true}})",
       true, "null"},
      {"update_tray_status", R"({"summary":[2,3,0]})", true, "null"},
      {"update_tray_status", R"({"summary":[0,0,4294967295]})", true, "null"},
      {"update_tray_status", "{}", false,
       "invalid args `summary` for command `update_tray_status`: command update_tray_status missing required key summary"},
      {"update_tray_status", R"({"summary":null})", false,
       "invalid args `summary` for command `update_tray_status`: invalid type: null, expected struct TrayAgentSummary"},
      {"update_tray_status", R"({"summary":"2/3"})", false,
       "invalid args `summary` for command `update_tray_status`: invalid type: string \"2/3\", expected struct TrayAgentSummary"},
      {"update_tray_status", R"({"summary":{"onlineCount":2,"unreadCount":0}})", false,
       "invalid args `summary` for command `update_tray_status`: missing field `totalCount`"},
      {"update_tray_status", R"({"summary":{"onlineCount":2,"totalCount":3,"unreadCount":0,"totalCount":4}})", false,
       "invalid args `summary` for command `update_tray_status`: duplicate field `totalCount`"},
      {"update_tray_status", R"({"summary":{"onlineCount":-1,"totalCount":3,"unreadCount":0}})", false,
       "invalid args `summary` for command `update_tray_status`: invalid value: integer `-1`, expected u32"},
      {"update_tray_status", R"({"summary":{"onlineCount":2.0,"totalCount":3,"unreadCount":0}})", false,
       "invalid args `summary` for command `update_tray_status`: invalid type: floating point `2.0`, expected u32"},
      {"update_tray_status", R"({"summary":[0,0,4294967296]})", false,
       "invalid args `summary` for command `update_tray_status`: invalid value: integer `4294967296`, expected u32"},
      {"update_tray_status", R"({"summary":[2,3]})", false,
       "invalid args `summary` for command `update_tray_status`: invalid length 2, expected struct TrayAgentSummary with 3 elements"},
      {"update_tray_status", R"({"summary":[2,3,0,1]})", false,
       "invalid args `summary` for command `update_tray_status`: invalid length 4, expected struct TrayAgentSummary with 3 elements"},
  });
  // Shows where the counts go: fields are found by name whatever their order, and a list means
  // online, total, unread, so [12,30,1234567] reads as 12/30 with 1234567 unread.
  Fixture f;
  ASSERT_TRUE(f.call("update_tray_status", R"({"summary":{"unreadCount":0,"totalCount":3,"onlineCount":2,"x":1}})").ok);
  ASSERT_TRUE(f.call("update_tray_status", R"({"summary":[12,30,1234567]})").ok);
  EXPECT_EQ(f.log, (std::vector<std::string>{"tray Orv Desktop — 2/3 онлайн · 0 непрочитанных",
                                             "tray Orv Desktop — 12/30 онлайн · 1234567 непрочитанных"}));
}

// Each call has at least one usable part or a known command name, but no body may start until its
// arguments have been read in full.
TEST(Dispatcher, RejectedArgumentsRunNoBody) {
  Fixture f;
  EXPECT_FALSE(f.call("keyring_set", R"({"service":"s","key":"k"})").ok);
  EXPECT_FALSE(f.call("update_tray_status", R"({"summary":[1,2]})").ok);
  EXPECT_FALSE(f.call("audio_start", R"({"config":true})").ok);
  EXPECT_TRUE(f.log.empty());
}

// Names match exactly: a capital letter, a missing last letter or a trailing space makes a
// different, unknown command. The name is repeated in the message as it was sent.
TEST(Dispatcher, UnknownNamesAreNotFound) {
  Fixture f;
  for (const char* name : {"Audio_stop", "audio_sto", "audio_stop ", "nope"}) {
    const CommandReply reply = f.call(name, "{}");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, std::string("Command ") + name + " not found");
  }
}

TEST(Dispatcher, OwnCommandsOnlyFromTheLocalOrigin) {
  Fixture f;
  EXPECT_EQ(f.call("show_main_window", "{}", "https://example.com").text,
            "Command show_main_window not allowed by ACL");
  // A host that merely begins with "localhost" is not the local one, so a prefix comparison of
  // origins would not do.
  EXPECT_EQ(f.call("show_main_window", "{}", "orv-app://localhost.evil").text,
            "Command show_main_window not allowed by ACL");
  // Even from the local page a plugin command is refused, since this access check admits only the
  // application's own commands.
  EXPECT_EQ(f.call("plugin:shell|open", "{}").text, "Command plugin:shell|open not allowed by ACL");
  // The refusals above must come before any body runs.
  EXPECT_TRUE(f.log.empty());
  EXPECT_EQ(f.call("show_main_window", "{}").text, "null");
}

TEST(Dispatcher, AdmittedPluginCommandsGoToTheirHandler) {
  std::vector<std::string> log;
  // Admits clipboard commands from the local page and leaves the rest to the usual check, so the
  // test can tell an admitted command without a handler from a refused one.
  auto access = [](std::string_view key, std::string_view, bool local) -> Result<void> {
    if (local && key.starts_with("plugin:clipboard")) return {};
    return admit_local_own_commands(key, "", local);
  };
  auto plugins = [](std::string_view key, std::string_view window, const CommandPayload& payload,
                    const ReplySink& reply) {
    // Returning false means "not mine": the router then answers that the host does not provide the
    // command. When it returns true, the handler has taken over the duty to reply.
    if (key != "plugin:clipboard-manager|write_text") return false;
    reply(CommandReply::answer(
        nlohmann::json(std::string(window) + ":" + payload.value["text"].get<std::string>()).dump()));
    return true;
  };
  // No runner is needed, because none of the calls below reaches the dispatcher.
  CommandRouter router(CommandDispatcher(recording_bodies(log), nullptr), access, plugins);
  std::vector<CommandReply> replies;
  auto sink = [&](CommandReply r) { replies.push_back(r); };
  router.dispatch("quick-launcher", kLocalOrigin, "plugin:clipboard-manager|write_text", R"({"text":"x"})", sink);
  // Admitted by the prefix but declined by the handler, so the answer is "not provided by this
  // host". The dialog command below fails earlier, at the access check.
  router.dispatch("main", kLocalOrigin, "plugin:clipboard-manager|read_text", "{}", sink);
  router.dispatch("main", kLocalOrigin, "plugin:dialog|message", "{}", sink);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].text, "\"quick-launcher:x\"");
  EXPECT_EQ(replies[1].text, "Command plugin:clipboard-manager|read_text is not provided by this host");
  EXPECT_EQ(replies[2].text, "Command plugin:dialog|message not allowed by ACL");
}

// This command is named like a plugin's but is served by the dispatcher. The access check still
// comes first, and the plugin handler must not be asked at all.
TEST(Dispatcher, TheUpdateCheckIsAdmittedThenRunsOnAWorkerThroughItsRow) {
  std::vector<std::string> log;
  auto bodies = recording_bodies(log);
  bodies->updater_check = [&log]() -> Result<nlohmann::ordered_json> {
    log.push_back("updater_check");
    // An empty JSON value is answered as null.
    return nlohmann::ordered_json();
  };
  std::vector<std::function<void()>> tasks;
  bool shellAsked = false;
  auto access = [](std::string_view key, std::string_view, bool local) -> Result<void> {
    if (local && key == "plugin:updater|check") return {};
    return fail("Command " + std::string(key) + " not allowed by ACL");
  };
  auto plugins = [&](std::string_view, std::string_view, const CommandPayload&, const ReplySink&) {
    // Reaching this handler would mean that the router took the check for an ordinary plugin
    // command.
    shellAsked = true;
    return false;
  };
  CommandRouter router(CommandDispatcher(bodies, [&](std::function<void()> t) { tasks.push_back(std::move(t)); }),
                       access, plugins);
  std::vector<CommandReply> replies;
  auto sink = [&](CommandReply r) { replies.push_back(r); };
  // The same command is refused from a foreign origin and admitted from the local one further
  // down. The download command is refused even locally, as the access check admits the one exact
  // name.
  router.dispatch("main", "https://example.com", "plugin:updater|check", "{}", sink);
  router.dispatch("main", kLocalOrigin, "plugin:updater|download", "{}", sink);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].text, "Command plugin:updater|check not allowed by ACL");
  EXPECT_EQ(replies[1].text, "Command plugin:updater|download not allowed by ACL");
  router.dispatch("main", kLocalOrigin, "plugin:updater|check", "{}", sink);
  EXPECT_EQ(replies.size(), 2u);  // not on the calling thread
  ASSERT_EQ(tasks.size(), 1u);
  // Only now does the body run and the third reply arrive.
  tasks[0]();
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_TRUE(replies[2].ok);
  EXPECT_EQ(replies[2].text, "null");
  EXPECT_EQ(log, (std::vector<std::string>{"updater_check"}));
  EXPECT_FALSE(shellAsked);
}

// Both reading the arguments and running the body happen inside the task, so even a call that
// lacks its argument gets its rejection from there.
TEST(Dispatcher, AsynchronousCommandsAnswerFromTheirTask) {
  std::vector<std::string> log;
  std::vector<std::function<void()>> tasks;
  CommandDispatcher dispatcher(recording_bodies(log), [&](std::function<void()> t) { tasks.push_back(std::move(t)); });
  std::vector<CommandReply> replies;
  auto sink = [&](CommandReply r) { replies.push_back(r); };
  auto payload = [](const char* text) { return parse_command_payload(text).value(); };
  ASSERT_TRUE(dispatcher.dispatch_command("capture_screenshot", payload(R"({"mode":"full"})"), sink));
  ASSERT_TRUE(dispatcher.dispatch_command("capture_screenshot", payload("{}"), sink));
  ASSERT_TRUE(
      dispatcher.dispatch_command("save_artifact_file", payload(R"({"defaultName":"a","contentBase64":""})"), sink));
  EXPECT_TRUE(replies.empty());  // nothing read or run yet
  EXPECT_TRUE(log.empty());
  ASSERT_EQ(tasks.size(), 3u);
  // The tasks are run out of order on purpose. Replies follow the order in which tasks run, not
  // that of the calls, so the rejection of the call without a mode comes first.
  tasks[1]();
  tasks[0]();
  tasks[2]();
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_FALSE(replies[0].ok);
  EXPECT_EQ(replies[1].text, R"({"error":"Unknown screenshot mode","ok":false})");
  EXPECT_EQ(replies[2].text, "null");
  // The rejected call left no entry, and the body of save_artifact_file records none.
  EXPECT_EQ(log, (std::vector<std::string>{"capture full"}));
}

// Keyring calls share one queue instead of getting a task each, because a get issued after a set
// has to see its result. With a task per call, two workers could overtake each other.
TEST(Dispatcher, KeyringCommandsLeaveTheMainThreadAndRunOneAtATimeInOrder) {
  std::vector<std::string> log;
  std::vector<std::function<void()>> tasks;
  CommandDispatcher dispatcher(recording_bodies(log), [&](std::function<void()> t) { tasks.push_back(std::move(t)); });
  std::vector<std::string> replies;
  auto sink = [&](CommandReply r) { replies.push_back(r.text); };
  auto payload = [](const char* text) { return parse_command_payload(text).value(); };
  ASSERT_TRUE(dispatcher.dispatch_command("keyring_set", payload(R"({"service":"s","key":"k","value":"v"})"), sink));
  ASSERT_TRUE(dispatcher.dispatch_command("keyring_get", payload(R"({"service":"s","key":"k"})"), sink));
  // A call with a missing key takes its turn in the queue as well: its rejection comes third and
  // does not stop the queue.
  ASSERT_TRUE(dispatcher.dispatch_command("keyring_get", payload(R"({"service":"s"})"), sink));
  EXPECT_TRUE(replies.empty());  // the main thread only queued them
  ASSERT_EQ(tasks.size(), 1u);   // one task runs the queue
  // This single task works through all three calls, so the log and replies follow the order of the
  // calls.
  tasks[0]();
  EXPECT_EQ(log, (std::vector<std::string>{"keyring_set s k v", "keyring_get s k"}));
  EXPECT_EQ(replies,
            (std::vector<std::string>{
                "null", R"("se\"cret")",
                "invalid args `key` for command `keyring_get`: command keyring_get missing required key key"}));
  // The queue ran dry: the next call starts a task of its own.
  ASSERT_TRUE(dispatcher.dispatch_command("keyring_delete", payload(R"({"service":"s","key":"k"})"), sink));
  // The count includes the finished first task, which this test leaves in the list, so the new one
  // is at index 1.
  ASSERT_EQ(tasks.size(), 2u);
  tasks[1]();
  EXPECT_EQ(replies.size(), 4u);
}

// Text that does not parse is refused even for a command that takes no arguments and would accept
// any well-formed payload.
TEST(Dispatcher, MalformedPayloadTextIsRejected) {
  Fixture f;
  EXPECT_FALSE(f.call("show_main_window", "{").ok);
}

}  // namespace
}  // namespace orv
