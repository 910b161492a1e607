// Test media shared by every test program of a run. Each test runs as a process of its own,
// so media made in a test program's set-up would be made again for every test; instead the
// first process that asks for a name makes it, under a lock, and every later one reuses it.
// The folder (FW_TESTMEDIA_DIR) is emptied at the start of each run by the `testmedia_reset`
// fixture, so media never outlive a change to the code that makes them.
#pragma once

#include <functional>
#include <string>

namespace fwtest {

// The path of the shared medium `name` (a file or folder name inside the run's media
// folder). When it does not exist yet, `make` is called with a temporary path beside it
// and what it made there is renamed to the final path; a `make` that throws or fails the
// current test (a fatal gtest failure) leaves nothing behind, and the next caller tries
// again. Concurrent callers in other processes wait on the lock.
std::string SharedMedia(const std::string& name, const std::function<void(const std::string& path)>& make);

// The run's media folder, created when missing.
std::string SharedMediaDir();

}  // namespace fwtest
