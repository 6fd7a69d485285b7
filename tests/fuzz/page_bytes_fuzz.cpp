// Requests of the page's file bytes as the scheme handler hands them over: the first byte picks the
// method and whether the key and an Origin header come along, the rest up to a NUL is the query, what
// follows it the body. The data folder is unknown, so no file is ever written and only granted
// files (none) could be read: what runs is the request's reading and the file rules' refusals.
// Every request gets one reply, with a status the endpoint uses, and a refused one never a 200.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "fs_stream/page_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orv::fs_stream;
  static const PageBytes kBytes("k", "orv-app://localhost",
                                std::make_shared<const FileCommands>(
                                    []() -> orv::Result<std::filesystem::path> { return orv::fail("unknown path"); }));
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t nul = rest.find('\0');
  const std::string_view query = rest.substr(0, nul);
  const std::string_view body = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  constexpr std::string_view kMethods[] = {"GET", "PUT", "POST", ""};
  PageBytesRequest request{kMethods[flags & 3], query, std::nullopt, std::nullopt,
                           std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size())};
  if (flags & 4) request.key = "k";
  if (flags & 8) request.origin = (flags & 16) ? "orv-app://localhost" : "null";
  const PageBytesReply reply = kBytes.answer(request);
  const bool admitted = (flags & 4) && (!(flags & 8) || (flags & 16));
  if (reply.status != 200 && reply.status != 400 && reply.status != 403 && reply.status != 405) __builtin_trap();
  if (!admitted && reply.status != 403) __builtin_trap();
  if (request.method == "PUT" && reply.status == 200) __builtin_trap();  // nowhere to write
  return 0;
}
