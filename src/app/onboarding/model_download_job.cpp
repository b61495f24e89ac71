/*
 * Runs one download at a time on its own thread and hands progress and result back to the polling
 * thread. The two sides meet in a Shared block: byte counts go through atomics, the result through
 * a mutex and a finished flag. A job counts as running from start() until take_result() joins the
 * thread, so the owner has to collect the result before it can start again.
 */
#include "app/onboarding/model_download_job.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "base/thread.h"

namespace onboarding {
namespace {

std::atomic<int> RUNNING{0};

}  // namespace

struct ModelDownloadJob::Shared {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> finished{false};
    std::mutex mutex;
    std::optional<quillet::Result<void>> result;  // under mutex
};

ModelDownloadJob::~ModelDownloadJob() {
    // Destroying a joinable std::thread terminates the process. The detached thread holds its own
    // reference to Shared, so its writes stay valid.
    if (thread_.joinable()) thread_.detach();
}

bool ModelDownloadJob::start(ModelDownloader download) {
    if (thread_.joinable()) return false;
    auto shared = std::make_shared<Shared>();
    shared_ = shared;
    RUNNING.fetch_add(1);
    thread_ = quillet::spawn_thread([shared, download = std::move(download)] {
        auto result = download([&shared](std::uint64_t done, std::uint64_t total) {
            shared->done.store(done, std::memory_order_relaxed);
            shared->total.store(total, std::memory_order_relaxed);
        });
        std::lock_guard lock(shared->mutex);
        shared->result = std::move(result);
        // Set after the result is stored, so a reader that sees the flag finds the result in
        // place.
        shared->finished.store(true, std::memory_order_release);
        RUNNING.fetch_sub(1);
    });
    return true;
}

std::optional<int> ModelDownloadJob::percent() const {
    if (!shared_) return std::nullopt;
    const std::uint64_t total = shared_->total.load(std::memory_order_relaxed);
    if (total == 0) return std::nullopt;
    // The two counters are loaded separately, so done is capped to keep the answer within 100. 50
    // of 200 bytes gives 25; 199 of 200 is cut to 99.
    const std::uint64_t done = std::min(shared_->done.load(std::memory_order_relaxed), total);
    // In floating point: a declared length near 2^64 must not overflow the product.
    return static_cast<int>(static_cast<long double>(done) * 100 / static_cast<long double>(total));
}

std::optional<quillet::Result<void>> ModelDownloadJob::take_result() {
    if (!thread_.joinable() || !shared_->finished.load(std::memory_order_acquire)) return std::nullopt;
    thread_.join();
    std::lock_guard lock(shared_->mutex);
    return std::move(shared_->result);
}

bool ModelDownloadJob::any_running() { return RUNNING.load() > 0; }

}  // namespace onboarding
