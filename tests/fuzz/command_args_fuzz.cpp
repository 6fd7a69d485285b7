// Command arguments as the bridge hands them over: the payload's JSON text is parsed, then every
// command's argument reader runs over it (the bodies are empty, so nothing else happens). A reader
// must answer exactly one reply and never crash, whatever the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/command_bodies.h"
#include "lib/dispatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const orv::CommandBodies kNoBodies;
  auto payload = orv::parse_command_payload(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!payload) return 0;
  for (const orv::CommandRow& row : orv::command_table()) {
    const orv::CommandReply reply = orv::run_command(kNoBodies, row, payload.value());
    if (reply.ok) __builtin_trap();  // without a body every call is rejected
  }
  return 0;
}
