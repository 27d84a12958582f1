/*
 * Implements batch prediction on top of a model's single prediction, and asynchronous loading on
 * top of the synchronous loaders. Batch calls fill one slot per input through predictEachInto,
 * then unpack the slots in input order. Asynchronous calls queue a closure on one process-wide
 * worker thread, which runs the loader and then the completion, so a slow completion delays every
 * job queued behind it.
 */
#include "platform/ml/model.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform::ml {

void Model::predictEachInto(std::span<const FeatureProvider* const> inputs, std::span<PredictionSlot> results,
                            const PredictionOptions& options) const {
  for (std::size_t i = 0; i < inputs.size(); ++i) results[i].emplace(prediction(*inputs[i], options));
}

std::vector<Result<FeatureSet>> Model::predictEach(std::span<const FeatureProvider* const> inputs,
                                                   const PredictionOptions& options) const {
  std::vector<PredictionSlot> slots(inputs.size());
  predictEachInto(inputs, slots, options);
  std::vector<Result<FeatureSet>> outputs;
  outputs.reserve(slots.size());
  for (PredictionSlot& slot : slots) outputs.push_back(resultIn(std::move(slot)));
  return outputs;
}

Result<FeatureSet> resultIn(PredictionSlot&& slot) {
  // A slot holding an error counts as filled, so the model's own error is passed on; only an empty
  // slot becomes kNoResult.
  if (slot) return std::move(*slot);
  return Error(ErrorCode::kNoResult, "The model gave no result for the input.");
}

Result<std::vector<FeatureSet>> Model::predictions(std::span<const FeatureProvider* const> inputs,
                                                   const PredictionOptions& options) const {
  std::vector<Result<FeatureSet>> each = predictEach(inputs, options);
  std::vector<FeatureSet> outputs;
  outputs.reserve(each.size());
  for (Result<FeatureSet>& output : each) {
    // All inputs have been predicted by now. With results ok, error A, error B, this returns A and
    // drops the first output.
    if (!output.ok()) return std::move(output).error();
    outputs.push_back(std::move(output).value());
  }
  return outputs;
}

namespace {

// One worker thread that runs the runtime's asynchronous jobs in order. It is
// never joined: jobs may still be pending when the process exits.
class Worker {
 public:
  static Worker& instance() {
    // Never deleted, since the detached thread may still use the mutex and queue while statics are
    // destroyed at exit.
    static Worker* worker = new Worker;
    return *worker;
  }
  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }

 private:
  // Started in the constructor's body, when the mutex, condition variable and queue already exist
  // for run() to use.
  Worker() { std::thread([this] { run(); }).detach(); }
  void run() {
    for (;;) {
      // Declared outside the locked block so the job runs unlocked, and a completion can post
      // another job without deadlock. Its captures are released before the next wait.
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // A job answers its own failures through its completion; a completion
      // that throws loses its exception, not the worker.
      try {
        job();
      } catch (...) {
      }
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
};

}  // namespace

void ModelRuntime::loadCompiledModel(const std::filesystem::path& compiled, const ModelConfiguration& configuration,
                                     LoadCompletion completion) const {
  // The path is captured by copy because the caller's reference may be gone when the job runs.
  Worker::instance().post([compiled, configuration, completion = std::move(completion)] {
    auto model = loadModel(compiled, configuration);  // answers every failure, allocations included
    if (model.ok())
      completion(std::move(model).value(), std::nullopt);
    else
      completion(nullptr, std::move(model).error());  // moved: nothing left to allocate
  });
}

void ModelRuntime::compileModelSource(const std::filesystem::path& source, CompileCompletion completion) const {
  Worker::instance().post([source, completion = std::move(completion)] {
    auto compiled = compileModel(source);
    if (compiled.ok())
      completion(std::move(compiled).value(), std::nullopt);
    else
      completion(std::nullopt, std::move(compiled).error());
  });
}

const std::shared_ptr<const ModelRuntime>& ModelRuntime::shared() {
  static const auto* runtime = new std::shared_ptr<const ModelRuntime>(std::make_shared<const ModelRuntime>());
  return *runtime;
}

}  // namespace platform::ml
