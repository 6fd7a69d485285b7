// A tray host for the end-to-end tests, started on the program's private session bus before the
// program: it owns the StatusNotifierWatcher name, so the program's tray item registers and its title
// can be read over the bus. It creates the file named by its argument once it owns the name, then runs
// until it is killed.
#include <chrono>
#include <fstream>
#include <thread>

#include "fake_tray_host.h"

int main(int argc, char** argv) {
  orv::testing::FakeTrayHost host;
  if (!host.owns_name()) return 1;
  if (argc > 1) std::ofstream(argv[1]) << "ready\n";
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
