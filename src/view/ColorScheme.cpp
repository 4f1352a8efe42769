/*
 * Maps colours to ones that stay readable under a view scheme. SchemeBaseOf supplies the scheme's
 * background, text and least contrast; the text and background mappings then step a colour toward
 * a target until ContrastRatio reaches that limit, while Light returns it unchanged. They take the
 * scheme as an argument and do not read the current one, which sits in an atomic of its own.
 */
#include "view/ColorScheme.h"

#include <atomic>
#include <cmath>

namespace quill {

namespace {

std::atomic<int> g_scheme{static_cast<int>(ViewScheme::Light)};

// Undoes the sRGB curve, since luminance is summed in linear light: 128 gives about 0.216, not
// 0.5.
double Channel(uint8_t value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The difference is an int and may be negative: 200 to 30 at step 32 of 64 gives 115.
uint8_t Mix(uint8_t from, uint8_t to, int step, int steps) {
    return static_cast<uint8_t>(from + (to - from) * step / steps);
}

// The colour moved `step` of `steps` of the way from color to target.
ViewColor Toward(ViewColor color, ViewColor target, int step, int steps) {
    return MakeViewColor(Mix(RedOf(color), RedOf(target), step, steps),
                         Mix(GreenOf(color), GreenOf(target), step, steps),
                         Mix(BlueOf(color), BlueOf(target), step, steps));
}

constexpr int kSteps = 64;

}  // namespace

SchemeBase SchemeBaseOf(ViewScheme scheme) {
    switch (scheme) {
        case ViewScheme::Dark:
            return {MakeViewColor(0x1e, 0x1e, 0x1e), MakeViewColor(0xe8, 0xe8, 0xe8), 4.5};
        case ViewScheme::HighContrast:
            return {COLOR_BLACK, COLOR_WHITE, 7.0};
        case ViewScheme::Light:
            break;
    }
    return {COLOR_WHITE, COLOR_BLACK, 1.0};
}

double RelativeLuminance(ViewColor color) {
    return 0.2126 * Channel(RedOf(color)) + 0.7152 * Channel(GreenOf(color)) +
           0.0722 * Channel(BlueOf(color));
}

double ContrastRatio(ViewColor a, ViewColor b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

ViewColor SchemeTextColor(ViewScheme scheme, ViewColor color) {
    return SchemeTextColorOn(scheme, color, SchemeBaseOf(scheme).background);
}

ViewColor SchemeTextColorOn(ViewScheme scheme, ViewColor color, ViewColor back) {
    if (scheme == ViewScheme::Light)
        return color;
    const SchemeBase base = SchemeBaseOf(scheme);
    if (color == COLOR_BLACK)
        color = base.text;
    // Stopping at the first step that passes stays closest to the colour asked for: under
    // HighContrast, 0x808080 on black has about 5.3, and step 11 gives 0x959595 with just over 7.
    for (int step = 0; step < kSteps; ++step) {
        const ViewColor mapped = Toward(color, COLOR_WHITE, step, kSteps);
        if (ContrastRatio(mapped, back) >= base.minContrast)
            return mapped;
    }
    return COLOR_WHITE;
}

ViewColor SchemeBackColor(ViewScheme scheme, ViewColor color) {
    if (scheme == ViewScheme::Light)
        return color;
    const SchemeBase base = SchemeBaseOf(scheme);
    if (color == COLOR_WHITE)
        return base.background;
    // Here the background moves and the scheme's text stays fixed: HighContrast darkens 0x808080
    // to 0x585858 at step 20.
    for (int step = 0; step < kSteps; ++step) {
        const ViewColor mapped = Toward(color, base.background, step, kSteps);
        if (ContrastRatio(mapped, base.text) >= base.minContrast)
            return mapped;
    }
    return base.background;
}

ViewScheme CurrentViewScheme() {
    return static_cast<ViewScheme>(g_scheme.load(std::memory_order_relaxed));
}

void SetCurrentViewScheme(ViewScheme scheme) {
    g_scheme.store(static_cast<int>(scheme), std::memory_order_relaxed);
}

}  // namespace quill
