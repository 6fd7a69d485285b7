// The local agent script's output, repaired to UTF-8 as the host does, searched for its link.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "local_daruva/connect_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = orv::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  const nlohmann::json ticket = orv::local_daruva::parse_connect_link(text);
  if (!ticket.is_object() || !ticket.contains("ok")) __builtin_trap();
  (void)ticket.dump();  // every string in it is valid UTF-8
  return 0;
}
