// Progress bars on standard error.
#include "app/progress.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/jobs.h"

namespace orvane::app {

namespace {
constexpr int Width = 40;
constexpr const char* Hashes = "########################################";
}  // namespace

Progress::Progress(Scene& scene, double startFrame, double endFrame)
    : scene_(scene), start_(startFrame), end_(endFrame), before_(scene.currentFrame()) {
    report_ = hasReportChannel();
    terminal_ = !report_ && isatty(STDERR_FILENO);
    if (report_) {
        stopGentlyOnTerm();
        setWritingFiles(true);
    }
    scene_.setTimeObserver([this](const Time& time) { seen(time.as(scene_.timeUnit())); });
}

Progress::~Progress() {
    scene_.setTimeObserver(nullptr);
    if (report_) setWritingFiles(false);
    // A stop asked for while the files were written, and not yet acted on: the export is done.
    if (report_ && stopRequested() && !stopping_) _exit(128 + SIGTERM);
    if (drawn_) std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}

void Progress::seen(double frame) {
    if (report_ && stopRequested() && !stopping_) {
        // The time also moves inside a frame, where ending the file would leave its blocks
        // open: the export stops at the first move after a file has been finished, which is
        // the next file's first sampling, before that file holds a frame. Once: the
        // translator's own move back to the time it started from must go through.
        const std::size_t written = scene_.filesWritten().size();
        if (!filesAtStop_) {
            filesAtStop_ = written;
        } else if (written > *filesAtStop_) {
            stopping_ = true;
            throw String("orvane: stopped, another job failed");
        }
    }
    if (!std::isfinite(frame)) return;
    const bool moved = !last_ || std::floor(*last_) != std::floor(frame);
    previous_ = last_;
    last_ = frame;
    if (report_ && moved)
        sendRecord(FrameRecord, std::to_string(static_cast<int>(std::floor(frame))));
    if (terminal_) draw(frame);
}

std::optional<int> Progress::lastFrame() const {
    if (!last_) return std::nullopt;
    const double frame = previous_ && *last_ == before_ ? *previous_ : *last_;
    return static_cast<int>(std::floor(frame));
}

void Progress::draw(double frame) {
    const double span = end_ - start_;
    const double done = span > 0 ? std::clamp((frame - start_) / span, 0.0, 1.0) : 1.0;
    const int filled = static_cast<int>(std::lround(done * Width));
    // Motion-blur sub-samples move the time often; redraw only when something visible changes.
    if (drawn_ && filled == lastFilled_ && std::floor(frame) == std::floor(lastFrame_)) return;
    lastFilled_ = filled;
    lastFrame_ = frame;
    drawn_ = true;
    std::fprintf(stderr, "\r[%.*s%*s] frame %g of %g-%g", filled, Hashes, Width - filled, "", frame,
                 start_, end_);
    std::fprintf(stderr, "\033[K");
    std::fflush(stderr);
}

FrameTally::FrameTally(int total, std::string what) : total_(total), what_(std::move(what)) {
    terminal_ = isatty(STDERR_FILENO);
}

FrameTally::~FrameTally() { clear(); }

void FrameTally::update(int done) {
    if (!terminal_) return;
    done = std::clamp(done, 0, total_);
    if (drawn_ && done == last_) return;
    last_ = done;
    drawn_ = true;
    const int filled = total_ > 0 ? done * Width / total_ : Width;
    std::fprintf(stderr, "\r[%.*s%*s] %d of %d %s\033[K", filled, Hashes, Width - filled, "", done,
                 total_, what_.c_str());
    std::fflush(stderr);
}

void FrameTally::clear() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
    last_ = -1;
}

}  // namespace orvane::app
