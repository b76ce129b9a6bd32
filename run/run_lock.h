// One run at a time in a program directory. Two runs at once would share access.csv and the
// work files, and each would read what the other truncates; cron jobs overlap and the window runs
// beside cron, so this is guarded, not left to luck.
#pragma once

#include <filesystem>

namespace movrel {

// An exclusive advisory lock (flock) on the program directory itself, held while the object
// lives. The directory always exists and no file is created for the lock, so none is left
// behind; the kernel releases it when the process ends however it ends, so a killed run leaves
// no stale lock. It is not taken on movrel.mdb: where flock is emulated with POSIX locks (NFS)
// it would collide with SQLite's own locks on that file.
class RunLock {
 public:
  enum class Waiting { kFailAtOnce, kWait };

  // Takes the lock on `directory`. With kFailAtOnce, fails with kBusy ("another run is working
  // in DIR") when another run holds it; with kWait, waits until it is free. Fails with kFileRead
  // when the directory cannot be opened, and with kLock when the system refuses the lock (a file
  // system without locks).
  RunLock(const std::filesystem::path& directory, Waiting waiting);
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock();

 private:
  int fd_ = -1;
};

}  // namespace movrel
