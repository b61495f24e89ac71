// The HUD on the virtual desktop: its bars on the screen's pixels against the bar arithmetic, its
// place at the bottom centre of the monitor, and the focus that it must never take.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "hud/artefacts.h"
#include "live/hud.h"
#include "platform/main_loop.h"
#include "support/desktop.h"
#include "support/process.h"
#include "support/temp_dir.h"

// Xlib's macros (None, Bool, Status) would break gtest's headers, so it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_support::Process;
using voice_live::Hud;

constexpr int SCREEN_W = 1280, SCREEN_H = 800;  // the harness's Xvfb screen
constexpr int HUD_X = 570, HUD_Y = 666;         // (1280 - 141) / 2 rounded, 800 - 96 - 38
constexpr unsigned long ROOT_COLOUR = 0x2e3440;  // a plain desktop behind the panel

// Levels fed one per tick; after 20 ticks bar i shows LEVELS[i] (3.0 and -0.5 are clamped).
const float LEVELS[20] = {0.0f,  0.02f, 0.06f, 0.25f, 0.12f, 0.3f,  0.55f, 1.0f,  0.7f, 0.4f,
                          3.0f, 0.45f, 0.2f,  0.35f, 0.6f,  0.25f, 0.1f,  0.04f, -0.5f, 0.0f};

struct Rgb {
    int r, g, b;
};

// A screenshot of the whole screen: the PNG kept as an artefact, the pixels read from a PPM.
class Shot {
public:
    Shot(const fs::path& png, const fs::path& scratch) : png_(png) {
        auto taken = testing_support::run_process({"/usr/bin/import", "-window", "root", png.string()});
        ok_ = taken.exit_code == 0;
        if (!ok_) {
            why_ = "import: " + taken.err;
            return;
        }
        const fs::path ppm = scratch / "shot.ppm";
        auto conv = testing_support::run_process({"/usr/bin/convert", png.string(), "-depth", "8", "ppm:" + ppm.string()});
        ok_ = conv.exit_code == 0 && parse(testing_support::read_file(ppm));
        if (!ok_) why_ = "convert: " + conv.err;
    }
    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    Rgb at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width_ + x) * 3;
        return {static_cast<unsigned char>(data_[i]), static_cast<unsigned char>(data_[i + 1]),
                static_cast<unsigned char>(data_[i + 2])};
    }
    // Crops the kept PNG to the HUD plus `margin` on every side.
    bool crop(const fs::path& to, int margin) const {
        std::ostringstream geometry;
        geometry << 141 + 2 * margin << 'x' << 38 + 2 * margin << '+' << HUD_X - margin << '+' << HUD_Y - margin;
        return testing_support::run_process({"/usr/bin/convert", png_.string(), "-crop", geometry.str(), "+repage",
                                             "-strip", to.string()})
                   .exit_code == 0;
    }

private:
    bool parse(const std::string& ppm) {
        std::istringstream in(ppm);
        std::string magic;
        int maxval = 0;
        in >> magic >> width_ >> height_ >> maxval;
        in.get();
        if (magic != "P6" || maxval != 255 || width_ != SCREEN_W || height_ != SCREEN_H) return false;
        data_ = ppm.substr(static_cast<std::size_t>(in.tellg()));
        return data_.size() == static_cast<std::size_t>(width_) * height_ * 3;
    }
    fs::path png_;
    bool ok_ = false;
    std::string why_;
    int width_ = 0, height_ = 0;
    std::string data_;
};

// How much of each row of the bar's middle column is bar colour rather than background, summed:
// the bar's height as drawn, antialiased edges included.
double drawn_height(const Shot& shot, int bar, Rgb bg, Rgb fg) {
    const int x = HUD_X + bar * 6 + 12 + 1;
    const double span = std::abs(fg.r - bg.r) + std::abs(fg.g - bg.g) + std::abs(fg.b - bg.b);
    double h = 0;
    for (int y = HUD_Y; y < HUD_Y + 38; ++y) {
        const Rgb p = shot.at(x, y);
        h += (std::abs(p.r - bg.r) + std::abs(p.g - bg.g) + std::abs(p.b - bg.b)) / span;
    }
    return h;
}

Rgb rgb_of(const platform::HudColour& c) {
    return {static_cast<int>(std::lround(c.red * 255)), static_cast<int>(std::lround(c.green * 255)),
            static_cast<int>(std::lround(c.blue * 255))};
}

bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string describe(Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

Window active_window(Display* dpy) {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    Window w = 0;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
        data != nullptr && n == 1) {
        w = *reinterpret_cast<Window*>(data);
    }
    if (data != nullptr) XFree(data);
    return w;
}

// Whether `w` is `ancestor` or lies inside it (GTK focuses a child window; the window manager
// puts the client inside a frame of its own).
bool inside(Display* dpy, Window w, Window ancestor) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    while (w != 0 && w != ancestor && XQueryTree(dpy, w, &root, &parent, &children, &n)) {
        if (children != nullptr) XFree(children);
        if (w == root) return false;
        w = parent;
    }
    return w == ancestor && w != 0;
}

// The mapped top-level with exactly the HUD's frame, or 0.
Window find_hud(Display* dpy) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) return 0;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable && a.x == HUD_X && a.y == HUD_Y &&
            a.width == 141 && a.height == 38) {
            found = children[i];
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

void pump(std::chrono::milliseconds how_long) {
    const auto end = std::chrono::steady_clock::now() + how_long;
    while (std::chrono::steady_clock::now() < end) platform::run_main_loop_slice(std::chrono::microseconds(16'667));
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

TEST(HudDesktop, BarsPlaceAndFocus) {
    std::unique_ptr<testing_support::Desktop> desktop;
    QUILLET_START_DESKTOP(desktop, testing_support::DesktopOptions{});
    testing_support::TempDir tmp;
    const fs::path artefacts = hud_test::artefact_dir(tmp);

    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    const Window root = DefaultRootWindow(dpy);
    XSetWindowBackground(dpy, root, ROOT_COLOUR);
    XClearWindow(dpy, root);
    XSync(dpy, False);
    const Rgb root_rgb{0x2e, 0x34, 0x40};

    // The window the user types into; it has keyboard focus before the HUD appears.
    Process window({"/usr/bin/python3", testing_support::source_dir() + "/tests/harness/test_window.py"}, {});
    ASSERT_TRUE(window.wait_for_stdout("ready ", 30s)) << window.out();
    ASSERT_TRUE(window.wait_for_stdout("\n", 5s));
    const Window typed_into = std::stoul(window.out().substr(window.out().find("ready ") + 6));
    auto focus_deadline = std::chrono::steady_clock::now() + 10s;
    while (active_window(dpy) != typed_into && std::chrono::steady_clock::now() < focus_deadline) pump(20ms);
    ASSERT_EQ(active_window(dpy), typed_into);

    auto made = Hud::create();
    ASSERT_TRUE(made) << made.error().chain();
    Hud& hud = **made;
    pump(100ms);
    EXPECT_EQ(find_hud(dpy), 0u) << "the HUD starts hidden";

    hud.show_listening();
    for (float level : LEVELS) {
        hud.tick(level);
        platform::run_main_loop_slice(std::chrono::microseconds(16'667));
    }
    const voice_live::HudModel listening = hud.model();

    // The bars of a listening HUD, read back from the screen once it has been painted.
    const Rgb bg = rgb_of({0.07, 0.07, 0.09, 1});
    auto check_bars = [&](const Shot& shot, const voice_live::HudModel& model, std::string& why) {
        const Rgb fg = rgb_of(model.colour());
        std::ostringstream out;
        for (int i = 0; i < 20; ++i) {
            const double want = voice_live::hud_bar_height(model.levels()[i]);
            const double got = drawn_height(shot, i, bg, fg);
            if (std::abs(got - want) > 0.35) out << "bar " << i << ": drawn " << got << ", wanted " << want << "; ";
            const Rgb centre = shot.at(HUD_X + i * 6 + 13, HUD_Y + 19);
            if (!near(centre, fg, 3)) out << "bar " << i << " centre " << describe(centre) << "; ";
        }
        why = out.str();
        return why.empty();
    };
    auto shoot_until = [&](const std::string& name, const voice_live::HudModel& model, std::string& why) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (true) {
            pump(50ms);
            Shot shot(artefacts / name, tmp.path());
            if (!shot.ok()) {
                why = shot.why();
                return std::optional<Shot>();
            }
            if (check_bars(shot, model, why) || std::chrono::steady_clock::now() > deadline) return std::optional<Shot>(shot);
        }
    };

    std::string why;
    auto shot = shoot_until("hud-listening.png", listening, why);
    ASSERT_TRUE(shot) << why;
    EXPECT_TRUE(why.empty()) << why;
    ASSERT_TRUE(shot->crop(artefacts / "hud-listening-crop.png", 10));
    // The three levels the arithmetic names, bar by bar.
    const Rgb blue = rgb_of(voice_live::HUD_LISTENING_COLOUR);
    EXPECT_NEAR(drawn_height(*shot, 0, bg, blue), 2.5, 0.35);   // level 0
    EXPECT_NEAR(drawn_height(*shot, 3, bg, blue), 15.5, 0.35);  // level 0.25
    EXPECT_NEAR(drawn_height(*shot, 7, bg, blue), 26.0, 0.35);  // level 1.0
    EXPECT_NEAR(drawn_height(*shot, 10, bg, blue), 26.0, 0.35);  // 3.0 draws like 1.0
    EXPECT_NEAR(drawn_height(*shot, 18, bg, blue), 2.5, 0.35);   // -0.5 draws like 0

    // Its place: the panel's frame on the X server, its background inside, the desktop around
    // it and in its cut-off corners.
    const Window hud_window = find_hud(dpy);
    ASSERT_NE(hud_window, 0u) << "no mapped 141 x 38 window at (" << HUD_X << ", " << HUD_Y << ")";
    EXPECT_TRUE(near(shot->at(HUD_X + 4, HUD_Y + 19), bg, 2)) << describe(shot->at(HUD_X + 4, HUD_Y + 19));
    EXPECT_TRUE(near(shot->at(HUD_X + 136, HUD_Y + 19), bg, 2));
    EXPECT_TRUE(near(shot->at(HUD_X + 70, HUD_Y + 1), bg, 2));
    EXPECT_TRUE(near(shot->at(HUD_X + 70, HUD_Y + 36), bg, 2));
    for (auto [x, y] : {std::pair{HUD_X - 1, HUD_Y + 19}, {HUD_X + 141, HUD_Y + 19}, {HUD_X + 70, HUD_Y - 1},
                        {HUD_X + 70, HUD_Y + 38}, {HUD_X, HUD_Y}, {HUD_X + 140, HUD_Y + 37}}) {
        EXPECT_TRUE(near(shot->at(x, y), root_rgb, 2)) << "(" << x << ", " << y << "): " << describe(shot->at(x, y));
    }
    // Clicks fall through: the panel's input region is empty.
    int count = -1, ordering = 0;
    XRectangle* input = XShapeGetRectangles(dpy, hud_window, ShapeInput, &count, &ordering);
    EXPECT_EQ(count, 0);
    if (input != nullptr) XFree(input);
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(dpy, hud_window, &attrs));
    EXPECT_TRUE(attrs.override_redirect);

    // Focus stayed with the window the user types into, and typing still lands in its entry.
    EXPECT_EQ(active_window(dpy), typed_into);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    EXPECT_TRUE(inside(dpy, focus, typed_into)) << "focus is on window " << focus;
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, XK_q), True, CurrentTime);
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, XK_q), False, CurrentTime);
    XSync(dpy, False);
    EXPECT_TRUE(window.wait_for_stdout("changed plain \"q\"", 5s)) << window.out();

    // Transcribing: amber, a wave from the tick count onwards, same place, still no focus.
    hud.show_transcribing();
    for (int i = 0; i < 5; ++i) {
        hud.tick(0.9f);
        platform::run_main_loop_slice(std::chrono::microseconds(16'667));
    }
    const voice_live::HudModel transcribing = hud.model();
    EXPECT_EQ(transcribing.ticks(), 25u);
    auto amber = shoot_until("hud-transcribing.png", transcribing, why);
    ASSERT_TRUE(amber) << why;
    EXPECT_TRUE(why.empty()) << why;
    EXPECT_EQ(find_hud(dpy), hud_window);
    EXPECT_EQ(active_window(dpy), typed_into);

    // One tick and its repaint, in this thread's processor time: the loop's slices with the HUD
    // animating, less the same slices with it hidden.
    auto cpu_per_slice = [&](int n) {
        const double start = thread_cpu_ms();
        for (int i = 0; i < n; ++i) {
            hud.tick(static_cast<float>(i % 10) / 10.0f);
            platform::run_main_loop_slice(std::chrono::microseconds(16'667));
        }
        return (thread_cpu_ms() - start) / n;
    };
    hud.show_listening();
    const double shown = cpu_per_slice(120);
    hud.hide();
    pump(100ms);
    const double hidden = cpu_per_slice(120);
    std::cout << "HUD tick + repaint: " << shown << " ms of processor time per loop slice shown, " << hidden
              << " ms hidden\n";
    EXPECT_LT(shown - hidden, 8.0);

    // Hidden: the panel is gone from the screen.
    EXPECT_EQ(find_hud(dpy), 0u);
    window.send("quit\n");
    window.finish(5s);
    XCloseDisplay(dpy);
}

}  // namespace
