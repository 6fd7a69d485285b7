#pragma once
// Every event the host sends a page, by name. The page's map of them (`HostEvents` in
// ui/connection/platform/hostTypes.ts) is tested against this list, and each payload against the
// writer that makes it.
#include <string_view>

namespace orv {

// A captured 20 ms frame of speech (audio::to_json_text(AudioFrameEvent)).
inline constexpr std::string_view kAudioCaptureEvent = "orv://audio-capture";
// A playback chunk played through or dropped (audio::to_json_text(AudioRenderedEvent)).
inline constexpr std::string_view kAudioRenderedEvent = "orv://audio-rendered";
// An accepted deep link, as its text.
inline constexpr std::string_view kDeepLinkEvent = "orv://deep-link";
// The page was loaded again after its process ended: {"reason":"crashed"|"memory"|"terminated"}
// (page_restart_payload).
inline constexpr std::string_view kPageRestartedEvent = "orv://page-restarted";
// The tray asks for the live call; null.
inline constexpr std::string_view kLiveVoiceEvent = "orv://live-voice";
// Where the vault's key lies changed: true when it lies on disk for want of the keyring.
inline constexpr std::string_view kVaultKeyEvent = "orv://vault-key";

}  // namespace orv
