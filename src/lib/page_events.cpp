/*
 * Keeps one queue and one listening flag per window label, created by whichever of offer or listen
 * comes first.
 */
#include "lib/page_events.h"

namespace orv {

std::vector<PageEvent> PageEventGate::offer(std::string_view label, PageEvent event) {
  auto it = pages_.find(label);
  if (it == pages_.end()) it = pages_.emplace(std::string(label), Page{}).first;
  if (!it->second.listening) {
    it->second.waiting.push_back(std::move(event));
    return {};
  }
  std::vector<PageEvent> now;
  now.push_back(std::move(event));
  return now;
}

std::vector<PageEvent> PageEventGate::listen(std::string_view label) {
  auto it = pages_.find(label);
  if (it == pages_.end()) it = pages_.emplace(std::string(label), Page{}).first;
  it->second.listening = true;
  std::vector<PageEvent> now(std::make_move_iterator(it->second.waiting.begin()),
                             std::make_move_iterator(it->second.waiting.end()));
  // The events were moved out above, so a second listen must find the queue empty.
  it->second.waiting.clear();
  return now;
}

void PageEventGate::page_reset(std::string_view label) {
  // Events still waiting stay queued for the new load; an unknown label needs no entry, as a fresh
  // one starts out not listening.
  if (auto it = pages_.find(label); it != pages_.end()) it->second.listening = false;
}

bool PageEventGate::listening(std::string_view label) const {
  const auto it = pages_.find(label);
  return it != pages_.end() && it->second.listening;
}

}  // namespace orv
