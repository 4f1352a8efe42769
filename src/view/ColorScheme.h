#pragma once
// The colour schemes chat views paint in. The light scheme draws every colour
// as the markup names it, on white. The dark scheme (the desktop's dark
// colours) and the high-contrast scheme (a setting) draw on a dark background
// and map each colour, as text, to one of at least their minimum contrast
// against that background (WCAG's ratio: 4.5:1 dark, 7:1 high contrast),
// lightening it towards white as far as needed and no further; default black
// text becomes the scheme's own text colour. A background colour is darkened
// until the scheme's text reads on it at the same minimum.

#include "view/Color.h"

namespace quill {

enum class ViewScheme { Light, Dark, HighContrast };

struct SchemeBase {
    ViewColor background;
    ViewColor text;
    double minContrast;  // of every text colour against the background; 1 for none
};

SchemeBase SchemeBaseOf(ViewScheme scheme);

// WCAG 2 relative luminance (0 black to 1 white) and contrast ratio (1 to 21).
double RelativeLuminance(ViewColor color);
double ContrastRatio(ViewColor a, ViewColor b);

// The colour text of the colour `color` is drawn in, in scheme: on the
// scheme's background, or on `back` (a background as SchemeBackColor gives it).
ViewColor SchemeTextColor(ViewScheme scheme, ViewColor color);
ViewColor SchemeTextColorOn(ViewScheme scheme, ViewColor color, ViewColor back);
// The colour a background of the colour `color` is filled with, in scheme.
ViewColor SchemeBackColor(ViewScheme scheme, ViewColor color);

// The scheme every chat view paints in now (UI thread); light at first.
ViewScheme CurrentViewScheme();
void SetCurrentViewScheme(ViewScheme scheme);

}  // namespace quill
