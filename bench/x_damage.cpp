// What reaches an X screen, as the X server itself reports it (the DAMAGE extension): every
// rectangle drawn on any window for a while, grouped into frames (drawing with no pause of
// 40 ms or more between: one repaint of an application), each frame's area as the union of its
// rectangles, against the screen's area.
//   bench_x_damage SECONDS [POLLS_PER_SECOND]
// With POLLS_PER_SECOND, also the area drawn in all divided by the polls of the time.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Pixels covered by the rectangles of one frame, each counted once.
class Coverage {
public:
    Coverage(int width, int height)
        : width_(width), height_(height), marked_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    {}
    void add(const xcb_rectangle_t& rect)
    {
        const int left = std::max(0, static_cast<int>(rect.x));
        const int top = std::max(0, static_cast<int>(rect.y));
        const int right = std::min(width_, rect.x + rect.width);
        const int bottom = std::min(height_, rect.y + rect.height);
        if (right <= left || bottom <= top)
            return;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                std::uint8_t& pixel = marked_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                                              static_cast<std::size_t>(x)];
                covered_ += pixel == 0;
                pixel = 1;
            }
        rects_.push_back({left, top, right, bottom});
    }
    // The pixels covered since the last clear.
    [[nodiscard]] std::int64_t covered() const { return covered_; }
    void clear()
    {
        for (const Box& box : rects_)
            for (int y = box.top; y < box.bottom; ++y)
                std::fill_n(marked_.begin() + static_cast<std::ptrdiff_t>(y) * width_ + box.left, box.right - box.left,
                            std::uint8_t{0});
        rects_.clear();
        covered_ = 0;
    }

private:
    struct Box {
        int left, top, right, bottom;
    };
    int width_;
    int height_;
    std::vector<std::uint8_t> marked_;
    std::vector<Box> rects_;
    std::int64_t covered_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SECONDS [POLLS_PER_SECOND]\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const double pollsPerSecond = argc > 2 ? std::atof(argv[2]) : 0.0;

    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_damage_id);
    if (extension == nullptr || extension->present == 0) {
        std::fprintf(stderr, "the X server has no DAMAGE extension\n");
        return 1;
    }
    const std::unique_ptr<xcb_damage_query_version_reply_t, decltype(&std::free)> version(
        xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr), &std::free);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_screen_t& screen = *screens.data;
    const int width = screen.width_in_pixels;
    const int height = screen.height_in_pixels;

    // On the root window: drawing on any window of the screen is drawing on the root's area.
    const xcb_damage_damage_t damage = xcb_generate_id(connection);
    xcb_damage_create(connection, damage, screen.root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    // The server reports the whole window as damaged when the damage object is made: what came
    // before a round trip is dropped.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection))
        std::free(event);
    const std::uint8_t notify = extension->first_event + XCB_DAMAGE_NOTIFY;

    Coverage frame(width, height);
    std::vector<double> frames; // each frame's share of the screen
    std::int64_t rectangles = 0;
    std::int64_t drawn = 0; // every rectangle's area, overlaps counted again
    std::uint32_t lastTime = 0;
    bool inFrame = false;
    const auto endFrame = [&] {
        if (inFrame)
            frames.push_back(static_cast<double>(frame.covered()) / (static_cast<double>(width) * height));
        frame.clear();
        inFrame = false;
    };

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        ::poll(&descriptor, 1, static_cast<int>(left.count()));
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7f) == notify) {
                const auto* report = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
                constexpr std::uint32_t pause = 40; // ms
                if (inFrame && report->timestamp - lastTime >= pause)
                    endFrame();
                lastTime = report->timestamp;
                inFrame = true;
                frame.add(report->area);
                ++rectangles;
                drawn += static_cast<std::int64_t>(report->area.width) * report->area.height;
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection) != 0) {
            std::fprintf(stderr, "lost the X display\n");
            return 1;
        }
    }
    endFrame();
    xcb_damage_destroy(connection, damage);
    xcb_disconnect(connection);

    double sum = 0;
    double largest = 0;
    for (const double share : frames) {
        sum += share;
        largest = std::max(largest, share);
    }
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    const double screenArea = static_cast<double>(width) * height;
    std::printf("X damage on a %d x %d screen over %.0f s: %zu frames, %lld rectangles\n", width, height, seconds,
                frames.size(), static_cast<long long>(rectangles));
    const auto large = std::count_if(frames.begin(), frames.end(), [](double share) { return share > 0.5; });
    std::printf("per frame: mean %.2f %%, median %.2f %%, largest %.2f %% of the screen; %lld over half of it\n",
                frames.empty() ? 0.0 : 100 * sum / static_cast<double>(frames.size()), 100 * median, 100 * largest,
                static_cast<long long>(large));
    if (std::getenv("X_DAMAGE_FRAMES") != nullptr)
        for (std::size_t i = 0; i < frames.size(); ++i)
            std::printf("frame %zu: %.2f %%\n", i, 100 * frames[i]);
    if (pollsPerSecond > 0) {
        const double polls = seconds * pollsPerSecond;
        std::printf("per poll (%.0f polls): %.2f %% of the screen drawn\n", polls,
                    100 * static_cast<double>(drawn) / screenArea / polls);
    }
    return 0;
}
