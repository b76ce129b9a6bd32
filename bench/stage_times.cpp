// Where a whole run's time goes: runs RunPipeline once in an existing program directory and
// prints the seconds spent in each stage (read off the step bar), in the clearing and the
// compaction, the whole run's wall-clock time and the process's peak resident memory, by each
// stage's end and within each stage alone.
//   movrel_stage_times DIR [--resolve]
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "run/run_pipeline.h"

namespace movrel::bench {
namespace {

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The peak resident memory since the last call (or since the start), in KiB, after which the
// peak is set back to the memory resident now (VmHWM and Linux's clear_refs), so that each part
// of the run shows its own peak. getrusage's ru_maxrss follows the same mark, so the whole run's
// peak is the largest of these.
int64_t PeakSinceLastKib() {
  int64_t kib = 0;
  {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
      if (key == "VmHWM:") {
        status >> kib;
        break;
      }
      status.ignore(1 << 12, '\n');
    }
  }
  std::ofstream("/proc/self/clear_refs") << "5";
  return kib;
}

// Notes the clock whenever the step bar moves; everything else is silent.
class StepClock : public SilentProgress {
 public:
  void SetStepValue(int64_t value) override {
    if (value > 0) {
      marks_.push_back(clock_.Seconds());
      thread_marks_.push_back(ThreadSeconds());
      own_peaks_.push_back(PeakSinceLastKib());
      peaks_.push_back(RunPeak());
    }
  }
  void SetStatus(std::string_view text) override {
    // The clearing of the work tables is the only text that names no item; the empty text
    // after it ends the clearing, before the store is closed and compacted.
    if (text == "中間ファイル削除中...") {
      clearing_ = clock_.Seconds();
      thread_clearing_ = ThreadSeconds();
      own_peaks_.push_back(PeakSinceLastKib());
      peaks_.push_back(RunPeak());
    } else if (text.empty() && clearing_ > 0 && own_peaks_.size() == marks_.size() + 1) {
      own_peaks_.push_back(PeakSinceLastKib());
    }
    if (marks_.size() == 1 && conversion_ == 0 && text.starts_with("ログを読み込み中(")) {
      conversion_ = clock_.Seconds();
    }
    if (marks_.size() == 2 && merge_ == 0 && text.starts_with("CSVから転送中(")) {
      merge_ = clock_.Seconds();
    }
  }
  // When stage 1's first entry showed: the normalisation (and any lookups) before it.
  double conversion() const { return conversion_; }
  // When stage 2's first record showed: the count and the digest of access.csv before it.
  double merge() const { return merge_; }
  const std::vector<double>& marks() const { return marks_; }
  // The driving thread's processor seconds at each mark: what the stage cost the one thread
  // that every stage waits for, whatever else the machine was doing.
  const std::vector<double>& thread_marks() const { return thread_marks_; }
  // The peak resident memory so far at each mark, in KiB.
  const std::vector<int64_t>& peaks() const { return peaks_; }
  // The peak within each part alone, in KiB: [0] before stage 1, [k] in stage k, then the
  // clearing, then (once End has been called) the closing and compaction of the store.
  const std::vector<int64_t>& own_peaks() const { return own_peaks_; }
  // Called once the run is over; the whole run's peak.
  int64_t End() {
    own_peaks_.push_back(PeakSinceLastKib());
    return RunPeak();
  }
  double clearing() const { return clearing_; }
  double thread_clearing() const { return thread_clearing_; }
  double now() const { return clock_.Seconds(); }

 private:
  Stopwatch clock_;
  std::vector<double> marks_, thread_marks_;
  int64_t RunPeak() const { return *std::max_element(own_peaks_.begin(), own_peaks_.end()); }

  std::vector<int64_t> peaks_, own_peaks_;
  double clearing_ = 0, thread_clearing_ = 0;
  double conversion_ = 0;
  double merge_ = 0;
};

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: movrel_stage_times DIR [--resolve]\n");
    return 2;
  }
  bool resolve = argc > 2 && std::string(argv[2]) == "--resolve";
  RunOptions options{argv[1], {}, {}};
  if (resolve) options.resolve_host_names = [] { return true; };
  StepClock progress;
  RunReport report = RunPipeline(options, progress);
  double end = progress.now();
  const int64_t run_peak = progress.End();
  const std::vector<int64_t>& own = progress.own_peaks();
  const auto own_peak = [&own](size_t part) {
    return static_cast<long long>(part < own.size() ? own[part] : 0);
  };
  const std::vector<double>& marks = progress.marks();
  std::printf("before stage 1: peak %lld KiB\n", own_peak(0));
  for (size_t k = 0; k < marks.size(); ++k) {
    double until = k + 1 < marks.size() ? marks[k + 1] : progress.clearing();
    const std::vector<double>& thread = progress.thread_marks();
    double thread_until = k + 1 < thread.size() ? thread[k + 1] : progress.thread_clearing();
    const int64_t peak_after =
        k + 1 < progress.peaks().size() ? progress.peaks()[k + 1] : run_peak;
    std::printf(
        "stage %zu: %.3f s (driving thread %.3f s), peak by its end %lld KiB, in it %lld KiB\n",
        k + 1, until - marks[k], thread_until - thread[k], static_cast<long long>(peak_after),
        own_peak(k + 1));
    if (k == 0 && progress.conversion() > 0) {
      std::printf("  before the first entry: %.3f s\n", progress.conversion() - marks[0]);
    }
    if (k == 1 && progress.merge() > 0) {
      std::printf("  before the first record: %.3f s\n", progress.merge() - marks[1]);
    }
  }
  std::printf("clearing and compaction: %.3f s, peak in the clearing %lld KiB, in the"
              " compaction %lld KiB\n",
              end - progress.clearing(), own_peak(marks.size() + 1), own_peak(marks.size() + 2));
  std::printf("whole run: %.3f s, peak %lld KiB, %lld entries read, %lld new\n", end,
              static_cast<long long>(run_peak), static_cast<long long>(report.log_entries),
              static_cast<long long>(report.new_entries));
  return 0;
}

}  // namespace
}  // namespace movrel::bench

int main(int argc, char** argv) {
  try {
    return movrel::bench::Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "movrel_stage_times: %s\n", error.what());
    return 1;
  }
}
