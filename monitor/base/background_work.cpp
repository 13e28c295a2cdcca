#include "monitor/base/background_work.hpp"

#include <exception>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "monitor/base/report_error.hpp"

namespace tolvek {

namespace {

struct Worker {
  std::string name;
  bool done = false;  // guarded by `mutex`
  std::thread thread;
};

// Guards `workers` and each worker's `done`. A worker's node stays where it
// is until its thread has been joined, so the thread may mark it done.
std::mutex mutex;
std::list<Worker> workers;

void run(std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    report_error(e.what());
  } catch (...) {
    report_error("unknown failure in a menu action");
  }
}

}  // namespace

bool run_in_background(std::string name, std::function<void()> work) {
  std::lock_guard lock(mutex);
  for (auto it = workers.begin(); it != workers.end();) {
    if (!it->done) {
      ++it;
      continue;
    }
    it->thread.join();  // its work has ended: returns at once
    it = workers.erase(it);
  }
  for (const auto& worker : workers) {
    if (worker.name == name) return false;
  }

  Worker& worker = workers.emplace_back();
  worker.name = std::move(name);
  try {
    worker.thread = std::thread([&worker, work = std::move(work)]() mutable {
      run(work);
      std::lock_guard done_lock(mutex);
      worker.done = true;
    });
  } catch (const std::system_error& e) {
    workers.pop_back();
    report_error(e.what());
    return false;
  }
  return true;
}

void finish_background_work() {
  std::list<Worker> started;
  {
    std::lock_guard lock(mutex);
    started.splice(started.end(), workers);
  }
  for (auto& worker : started) worker.thread.join();
}

}  // namespace tolvek
