// SPDX-License-Identifier: Apache-2.0
// Setting queues up on threads of their own.
#include "gtk/QueueLoader.h"

#include <thread>

namespace pdegtk {

struct QueueLoader::Job {
  QueueLoader *loader = nullptr;
  std::string queue;
  std::optional<pdecore::Result<pdecore::QueueSetup>> result;
  guint source = 0; ///< the main loop's call of Deliver, until it has run
  std::thread thread; ///< joined by whoever drops the job
};

QueueLoader::QueueLoader(std::string server, std::function<void(const std::string &)> ready)
    : server_(std::move(server)), ready_(std::move(ready)) {}

QueueLoader::QueueLoader(std::string server, std::function<void(const std::string &)> ready,
                         std::function<void()> threadStart)
    : server_(std::move(server)), ready_(std::move(ready)), threadStart_(std::move(threadStart)) {}

QueueLoader::~QueueLoader() {
  for (auto &[queue, job] : jobs_) job->thread.join();
  // Nothing runs now but this thread: the calls not yet made go.
  for (auto &[queue, job] : jobs_)
    if (job->source) g_source_remove(job->source);
}

void QueueLoader::start(const std::string &queue) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (jobs_.count(queue)) return;
  auto job = std::make_shared<Job>();
  job->loader = this;
  job->queue = queue;
  jobs_[queue] = job;
  job->thread = std::thread([job, server = server_, threadStart = threadStart_] {
    if (threadStart) threadStart();
    // A connection of this thread's own: libcups keeps a thread's server
    // and errors apart from every other's.
    auto connection = pdecore::Connection::Open(server);
    pdecore::Result<pdecore::QueueSetup> result =
        connection ? pdecore::SetUpQueue(*connection, job->queue) : pdecore::Result<pdecore::QueueSetup>(connection.error());
    QueueLoader &loader = *job->loader;
    std::lock_guard<std::mutex> done(loader.mutex_);
    job->result = std::move(result);
    // Deliver takes the lock first, so it sees the source's number.
    job->source = g_idle_add_full(G_PRIORITY_DEFAULT, Deliver, job.get(), nullptr);
  });
}

bool QueueLoader::started(const std::string &queue) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_.count(queue) != 0;
}

bool QueueLoader::hasPPD(const std::string &queue) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = jobs_.find(queue);
  return it != jobs_.end() && it->second->result && *it->second->result && (*it->second->result)->ppd;
}

std::optional<pdecore::Result<pdecore::QueueSetup>> QueueLoader::take(const std::string &queue) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = jobs_.find(queue);
  if (it == jobs_.end() || !it->second->result) return std::nullopt;
  std::shared_ptr<Job> job = it->second;
  jobs_.erase(it);
  // Taken before the main loop told of it: it need not be told.
  if (job->source) g_source_remove(job->source);
  job->source = 0;
  auto result = std::move(job->result);
  lock.unlock();
  // Its result is in: the thread is only ending.
  job->thread.join();
  return result;
}

gboolean QueueLoader::Deliver(gpointer data) {
  auto *job = static_cast<Job *>(data);
  QueueLoader &loader = *job->loader;
  std::string queue;
  {
    std::lock_guard<std::mutex> lock(loader.mutex_);
    job->source = 0;
    queue = job->queue;
  }
  // The job may be taken (and gone) from here on.
  if (loader.ready_) loader.ready_(queue);
  return G_SOURCE_REMOVE;
}

} // namespace pdegtk
