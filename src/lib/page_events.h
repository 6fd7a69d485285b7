#pragma once
// Host events on their way to a window's page. Until the page has signalled that it listens, its
// events wait in order; once it listens they pass straight through. A page that loads anew waits
// for its own signal again. Main thread only.
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

struct PageEvent {
  std::string event;        // "orv://deep-link"
  std::string payloadJson;  // serialised payload
};

class PageEventGate {
 public:
  // The events to hand to the page now: this one when the page listens, none when it was queued.
  std::vector<PageEvent> offer(std::string_view label, PageEvent event);
  // The page signals that it listens: answers every queued event, in order, once.
  std::vector<PageEvent> listen(std::string_view label);
  // The page is being replaced by a new load.
  void page_reset(std::string_view label);
  bool listening(std::string_view label) const;

 private:
  struct Page {
    bool listening = false;
    std::deque<PageEvent> waiting;
  };
  std::map<std::string, Page, std::less<>> pages_;
};

}  // namespace orv
