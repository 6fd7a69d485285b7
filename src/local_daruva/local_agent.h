#pragma once
// Finding a Daruva Agent on this computer and asking its Orv plug-in script for a ticket.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace orv::local_daruva {

inline constexpr std::string_view kScriptUnderHome = ".daruva/plugins/orv-platform/orvctl.py";
inline constexpr std::uint16_t kDirectPort = 8790;

// Where the two commands look. The product uses the defaults; tests point them at a fake home
// folder, a free loopback port and a folder with a fake interpreter.
struct LocalAgentSettings {
  std::optional<std::filesystem::path> homeFolder;  // empty: $HOME, else the password database
  std::uint16_t port = kDirectPort;
  std::chrono::milliseconds connectTimeout{250};
  std::optional<std::string> searchPath;  // empty: $PATH
  std::chrono::milliseconds ticketTimeLimit{30000};
};

// The script under the home folder when it is an existing regular file (links followed).
std::optional<std::filesystem::path> find_native_orvctl(const LocalAgentSettings& settings = {});

// The script inside a Windows Subsystem for Linux distribution: there is none on Linux, so this
// finds nothing and starts nothing.
std::optional<std::string> probe_wsl_orvctl();

// True when a TCP connection to 127.0.0.1:port completes within the time-out; nothing is sent.
bool probe_loopback_port(std::uint16_t port, std::chrono::milliseconds timeout);

// A LocalAgentDetection from the three findings, by the fixed precedence orvctl, wsl2, port.
nlohmann::json build_detection(const std::optional<std::string>& nativePath, const std::optional<std::string>& wslPath,
                               bool reachable, std::uint16_t port);

// The command bodies. Neither fails: every problem is part of the answered object.
nlohmann::json detect_local_daruva(const LocalAgentSettings& settings = {});
nlohmann::json issue_local_daruva_ticket(bool directOnly, const LocalAgentSettings& settings = {});

}  // namespace orv::local_daruva
