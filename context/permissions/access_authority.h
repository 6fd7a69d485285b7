#pragma once
// The interface's permission set over the host services ("plugin:<service>|<command>" keys).
// The program's own native commands are not governed by it, but are still admitted only from
// pages the host serves itself.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace orv::context {

enum class PageOrigin { Local, Remote };

struct CommandGrant {
  std::vector<std::string> windows;   // patterns for the calling window's label
  std::vector<std::string> webviews;  // patterns for the calling web view's label
  PageOrigin context = PageOrigin::Local;
};

class AccessAuthority {
 public:
  // The one capability, "page-commands": every granted key for both windows, local pages only.
  static AccessAuthority page_commands();

  // The grants that admit this call of a plugin key, or none.
  std::optional<std::vector<CommandGrant>> resolve_command_access(std::string_view key, std::string_view windowLabel,
                                                                  std::string_view webviewLabel,
                                                                  PageOrigin origin) const;

  // Admission of any command key as the command bridge applies it: plugin keys through the grants,
  // the program's own commands from local pages only. Refusal: "Command {key} not allowed by ACL".
  Result<void> admit(std::string_view key, std::string_view windowLabel, PageOrigin origin) const;

  std::size_t granted_key_count() const { return allowed_.size(); }

 private:
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed_;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied_;
};

}  // namespace orv::context
