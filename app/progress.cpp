// A progress bar on standard error while the plug-in samples frames.
#include "app/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvane::app {

namespace {
constexpr int Width = 40;
}

Progress::Progress(Scene& scene, double startFrame, double endFrame)
    : scene_(scene), start_(startFrame), end_(endFrame) {
    if (!isatty(STDERR_FILENO)) return;
    active_ = true;
    scene_.setTimeObserver([this](const Time& time) { draw(time.as(scene_.timeUnit())); });
}

Progress::~Progress() {
    if (!active_) return;
    scene_.setTimeObserver(nullptr);
    if (drawn_) std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}

void Progress::draw(double frame) {
    if (!std::isfinite(frame)) return;
    const double span = end_ - start_;
    const double done = span > 0 ? std::clamp((frame - start_) / span, 0.0, 1.0) : 1.0;
    const int filled = static_cast<int>(std::lround(done * Width));
    // Motion-blur sub-samples move the time often; redraw only when something visible changes.
    if (drawn_ && filled == lastFilled_ && std::floor(frame) == std::floor(lastFrame_)) return;
    lastFilled_ = filled;
    lastFrame_ = frame;
    drawn_ = true;
    std::fprintf(stderr, "\r[%.*s%*s] frame %g of %g-%g", filled,
                 "########################################", Width - filled, "", frame, start_,
                 end_);
    std::fprintf(stderr, "\033[K");
    std::fflush(stderr);
}

}  // namespace orvane::app
